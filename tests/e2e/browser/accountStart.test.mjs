// The account's start on the built page against the stand-in backend: a kept session opens its
// journal before the server answers anything, and the card as a person sees it.
// With ACCOUNT_SHOTS=<folder> it leaves screenshots of the card and the header there.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { servedBackendPage } from "./fixture.mjs";

const site = servedBackendPage("account-start");
const shots = process.env.ACCOUNT_SHOTS;
const button = (page, name) => page.getByRole("button", { name, exact: true });

async function signedUpPage(context, email) {
  const page = await context.newPage();
  await page.goto(`${site.origin}/`);
  await page.getByPlaceholder("E-mail").fill(email);
  await page.getByPlaceholder("Hasło (min. 6 znaków)").fill("sekret123");
  await button(page, "Załóż konto").click();
  await button(page, "Zgadzam się i otwieram dziennik online").click();
  await page.locator("main").waitFor();
  return page;
}

test("a kept session shows the account's journal before the server answers anything", async () => {
  const context = await site.browser.newContext();
  try {
    const email = `start-${process.pid}@example.com`;
    const page = await signedUpPage(context, email);
    // From now on the backend never answers: every request to it hangs.
    const held = [];
    await context.route(`${site.backend.url}/**`, (route) => void held.push(route));
    const started = Date.now();
    await page.reload();
    await page.getByText(`Dziennik konta ${email}`).waitFor({ timeout: 5_000 });
    await page.locator("main").waitFor();
    assert.ok(Date.now() - started < 5_000);
    assert.equal(await page.getByText("Otwieranie konta…").count(), 0);
    // The renewal went out and is still waiting; the journal did not wait for it.
    assert.ok(held.some((route) => route.request().url().includes("grant_type=refresh_token")));
    // The journal's own reads come from the copy on this device, still with no answer from the server.
    await page.getByText("Wczytywanie wpisów…").waitFor({ state: "detached", timeout: 5_000 });
    await page.getByText("Synchronizowanie…").waitFor({ timeout: 5_000 });
    if (shots) await page.screenshot({ path: join(shots, "account-header.png") });
    await Promise.all(held.map((route) => route.abort().catch(() => {})));
  } finally {
    await context.close();
  }
});

test("a session the server no longer knows lays the card over the journal at start", async () => {
  const context = await site.browser.newContext();
  try {
    const email = `ended-${process.pid}@example.com`;
    const page = await signedUpPage(context, email);
    await site.backend.query("delete from auth.sessions where user_id = (select id from auth.users where email = $1)", [
      email,
    ]);
    await site.backend
      .query(
        "delete from auth.refresh_tokens where user_id::text = (select id::text from auth.users where email = $1)",
        [email],
      )
      .catch(() => {});
    await page.reload();
    await page.getByPlaceholder("E-mail").waitFor({ timeout: 10_000 });
    assert.equal(await page.locator(".gate-overlay").count(), 1);
  } finally {
    await context.close();
  }
});

test("the card: an equal third choice, and no jump when an error appears", async () => {
  for (const scheme of ["light", "dark"]) {
    const context = await site.browser.newContext({ colorScheme: scheme, viewport: { width: 400, height: 800 } });
    try {
      const page = await context.newPage();
      await page.goto(`${site.origin}/`);
      const guest = button(page, "Korzystaj bez konta");
      const signIn = button(page, "Zaloguj się");
      // The card's own choice, not the one the short "Otwieranie konta…" screen offers before it.
      await page.getByPlaceholder("E-mail").waitFor();
      await guest.waitFor();
      const style = (locator) =>
        locator.evaluate((e) => {
          const s = getComputedStyle(e);
          return { height: e.getBoundingClientRect().height, weight: s.fontWeight, size: s.fontSize };
        });
      assert.deepEqual(await style(guest), await style(signIn));
      // Tab order: straight after the two sign-in buttons.
      await page.getByPlaceholder("E-mail").focus();
      const order = [];
      for (let i = 0; i < 4; i++) {
        await page.keyboard.press("Tab");
        order.push(
          await page.evaluate(
            () => document.activeElement?.textContent || document.activeElement?.getAttribute("placeholder"),
          ),
        );
      }
      assert.deepEqual(order, ["Hasło (min. 6 znaków)", "Zaloguj się", "Załóż konto", "Korzystaj bez konta"]);
      const before = await signIn.boundingBox();
      if (shots) await page.screenshot({ path: join(shots, `card-${scheme}-400.png`), fullPage: true });
      await signIn.click();
      await page.getByRole("alert").waitFor();
      assert.deepEqual(await signIn.boundingBox(), before);
      if (shots) await page.screenshot({ path: join(shots, `card-error-${scheme}-400.png`), fullPage: true });
    } finally {
      await context.close();
    }
  }
});
