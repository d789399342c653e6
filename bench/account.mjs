// Account figures in Chromium against the local backend stand-in: "Zaloguj się" → the journal
// shown, and one online save ("Zapisz" → "Zapisano", a read and a write to the backend).
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startBackend } from "../backend/standin/index.mjs";
import { launch } from "../tests/e2e/browser/chromium.mjs";
import { serve } from "../tests/e2e/browser/server.mjs";

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
const email = "bench@example.com";
const password = "sekret123";

const backend = await startBackend({ port: 0 });
const out = mkdtempSync(join(tmpdir(), "stillwren-bench-account-"));
try {
  execFileSync("npx", ["vite", "build", "--logLevel", "error", "--outDir", out], {
    env: { ...process.env, STILLWREN_BACKEND_URL: backend.url, STILLWREN_BACKEND_KEY: backend.publishableKey },
    stdio: ["ignore", "ignore", "inherit"],
  });
  const site = await serve(out);
  const browser = await launch();

  // The account, signed up once; its consent is set up before each page below.
  const setup = await browser.newContext();
  const first = await setup.newPage();
  await first.goto(`${site.origin}/`);
  await first.getByPlaceholder("E-mail").fill(email);
  await first.getByPlaceholder("Hasło (min. 6 znaków)").fill(password);
  await first.getByRole("button", { name: "Załóż konto" }).click();
  await first.getByRole("heading", { name: "Dziennik online" }).waitFor();
  await setup.close();
  const [{ id }] = await backend.query("SELECT id::text FROM auth.users WHERE email = $1", [email]);

  const signIns = [];
  let page;
  for (let i = 0; i < 10; ++i) {
    const context = await browser.newContext({ viewport: { width: 1080, height: 780 } });
    await context.addInitScript((key) => localStorage.setItem(key, "yes"), `stillwren.online-journal.${id}`);
    page = await context.newPage();
    await page.goto(`${site.origin}/#dzis`);
    await page.getByPlaceholder("E-mail").fill(email);
    await page.getByPlaceholder("Hasło (min. 6 znaków)").fill(password);
    signIns.push(
      await page.evaluate(
        () =>
          new Promise((done) => {
            const start = performance.now();
            const observer = new MutationObserver(() => {
              if (document.querySelector("main")) {
                observer.disconnect();
                done(performance.now() - start);
              }
            });
            observer.observe(document.body, { subtree: true, childList: true });
            document.querySelector("button[type=submit]").click();
          }),
      ),
    );
    if (i < 9) await context.close();
  }
  console.log(`browser: "Zaloguj się" → journal shown, 10 sign-ins: median ${median(signIns).toFixed(1)} ms`);

  await page.getByRole("radio", { name: "nie było", exact: true }).click();
  const saves = [];
  for (let i = 0; i < 20; ++i) {
    await page.getByRole("radio", { name: i % 2 ? "4/5 · dobrze" : "3/5 · ok", exact: true }).click();
    saves.push(
      await page.evaluate(
        () =>
          new Promise((done) => {
            const saved = () => document.querySelector(".save-button")?.textContent.includes("Zapisano");
            const start = performance.now();
            const observer = new MutationObserver(() => {
              if (saved()) {
                observer.disconnect();
                done(performance.now() - start);
              }
            });
            observer.observe(document.body, { subtree: true, childList: true, characterData: true });
            document.querySelector(".save-button").click();
          }),
      ),
    );
  }
  console.log(
    `browser: online save "Zapisz" → "Zapisano" (saveEntry's read and write), 20 saves: median ${median(saves).toFixed(1)} ms`,
  );
  await browser.close();
  await site.close();
} finally {
  await backend.stop();
  rmSync(out, { recursive: true, force: true });
}
