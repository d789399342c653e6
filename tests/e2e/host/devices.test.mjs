// One account on three devices: two browser profiles and the desktop window, all on the stand-in
// backend. Both browsers edit the same day while offline and a phone-like client writes through
// journal_request meanwhile; after reconnecting every device shows the newer note, the older one
// stays reachable on the device that wrote it, and the phone's thought reaches the window's copy.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { createClient } from "@supabase/supabase-js";
import { launch } from "../browser/chromium.mjs";
import { serve } from "../browser/server.mjs";
import { readRows } from "../shared/sqlite.mjs";
import { accountBuild, buildForBackend, startAccountBackend } from "./accountBuild.mjs";
import { until } from "./helpers.mjs";
import { startHost } from "./webdriver.mjs";

const email = `devices-${process.pid}@example.com`;
const password = "sekret123";

let backend;
let host;
let site;
let browser;
before(async () => {
  backend = await startAccountBackend();
  const program = buildForBackend(backend);
  site = await serve(join(accountBuild, "dist"));
  browser = await launch();
  host = await startHost({ program });
});
after(async () => {
  await host?.stop();
  await browser?.close();
  await site?.close();
  await backend?.stop();
});

// Node before 22 has no WebSocket; the phone here never listens for changes.
class NoRealtime {
  constructor() {
    throw new Error("realtime is not used");
  }
}

const noteField = (page) => page.getByRole("textbox", { name: "Notatka" });

/** A browser profile of its own, signed in (or up) and on the Today screen. */
async function browserDevice(create) {
  const context = await browser.newContext();
  const page = await context.newPage();
  await page.goto(`${site.origin}/`);
  await page.getByPlaceholder("E-mail").fill(email);
  await page.getByPlaceholder("Hasło (min. 6 znaków)").fill(password);
  await page.getByRole("button", { name: create ? "Załóż konto" : "Zaloguj się", exact: true }).click();
  await page.getByRole("button", { name: "Zgadzam się i otwieram dziennik online" }).click();
  await page.locator("main").waitFor();
  await page.evaluate(() => (location.hash = "#dzis"));
  await noteField(page).waitFor();
  return { context, page };
}

async function saveNote(page, note) {
  if (!(await page.getByRole("radio", { name: "4/5 · dobrze" }).isChecked())) {
    await page.getByRole("radio", { name: "4/5 · dobrze" }).check();
    await page.getByRole("radio", { name: "nie było" }).check();
  }
  await noteField(page).fill(note);
  await page.getByRole("button", { name: /^Zapisz/ }).click();
  await page.getByRole("button", { name: "Zapisano" }).waitFor();
}

const serverNotes = async (user) =>
  (
    await backend.query("SELECT note FROM public.day_entries WHERE user_id = $1 AND deleted_at IS NULL", [user])
  ).map((row) => row.note);

async function userId() {
  const [{ id }] = await backend.query("SELECT id::text AS id FROM auth.users WHERE email = $1", [email]);
  return id;
}

test("three devices, two of them offline, and a phone: every device ends with the newer note and nothing typed is lost", async () => {
  // Device A writes the day first.
  const a = await browserDevice(true);
  await saveNote(a.page, "z przeglądarki A");
  const user = await userId();
  await until(async () => (await serverNotes(user)).includes("z przeglądarki A"), "A's entry on the server");

  // The desktop window signs in and finds it.
  await until(() => host.present("input[type=email]"), "the sign-in card in the window");
  await host.fill("input[type=email]", email);
  await host.fill("input[type=password]", password);
  await host.script(
    `[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Zaloguj się").click()`,
  );
  // The consent screen stays busy while the password's key for orvelle is derived.
  const consent = `[...document.querySelectorAll("button")].find((b) => b.textContent.trim().startsWith("Zgadzam się") && !b.disabled)`;
  await until(() => host.script(`return ${consent} !== undefined`), "the consent button in the window");
  await host.script(`${consent}.click()`);
  await until(() => host.present("main"), "the journal in the window");
  await host.script(`location.hash = "#dzis"`);
  const windowNote = () => host.script(`return document.querySelector('textarea[aria-label="Notatka"]')?.value ?? null`);
  await until(async () => (await windowNote()) === "z przeglądarki A", "A's note in the window");

  // Device B signs in, and both browsers go offline and edit the same day, B later.
  const b = await browserDevice(false);
  await until(async () => (await noteField(b.page).inputValue()) === "z przeglądarki A", "A's note on B");
  await a.context.setOffline(true);
  await b.context.setOffline(true);
  await saveNote(a.page, "wersja A, offline");
  await saveNote(b.page, "wersja B, offline, później");
  for (const { page } of [a, b])
    await page.getByText("Bez połączenia — zmiany wyślemy później (1)").waitFor({ timeout: 15_000 });
  assert.deepEqual(await serverNotes(user), ["z przeglądarki A"], "nothing reached the server while offline");

  // Meanwhile the phone app parks a thought through journal_request.
  const phone = createClient(backend.url, backend.publishableKey, {
    auth: { persistSession: false, autoRefreshToken: false },
    realtime: { transport: NoRealtime },
  });
  const signedIn = await phone.auth.signInWithPassword({ email, password });
  assert.equal(signedIn.error, null);
  const thought = crypto.randomUUID();
  const stamp = new Date().toISOString();
  const parked = await phone.rpc("journal_request", {
    owner: user,
    operation: "parkThought",
    args: [thought, "myśl z telefonu", stamp, stamp],
  });
  assert.equal(parked.error, null);

  // B comes back first and its newer note goes up; then A, whose older note loses but stays on A.
  await b.context.setOffline(false);
  await until(async () => (await serverNotes(user)).includes("wersja B, offline, później"), "B's note on the server");
  await a.context.setOffline(false);
  const other = a.page.getByRole("region", { name: "Inna wersja wpisu" });
  await other.getByText("Ten wpis zmieniono też na innym urządzeniu").waitFor({ timeout: 20_000 });
  assert.equal(await other.locator("blockquote").textContent(), "wersja A, offline");
  await until(async () => (await noteField(a.page).inputValue()) === "wersja B, offline, później", "B's note on A");
  assert.deepEqual(await serverNotes(user), ["wersja B, offline, później"]);
  assert.equal(await b.page.getByRole("region", { name: "Inna wersja wpisu" }).count(), 0, "B lost nothing");

  // One press on A takes its own version back, and it travels to the server.
  await other.getByRole("button", { name: "Przywróć tamtą wersję" }).click();
  await until(async () => (await noteField(a.page).inputValue()) === "wersja A, offline", "A's version taken back");
  await until(async () => (await serverNotes(user)).includes("wersja A, offline"), "the taken version on the server");

  // The window, online all along, catches up when it opens again: the newest note and the phone's thought.
  await host.script(`location.reload()`);
  await until(() => host.present("main"), "the journal after a reload");
  await host.script(`location.hash = "#dzis"`);
  await until(async () => (await windowNote()) === "wersja A, offline", "the newest note in the window");
  const replica = join(host.configHome, "com.stillwren.client", `account-${user}.db`);
  await until(
    () => readRows(replica, `SELECT body FROM thoughts WHERE id = '${thought}'`).length === 1,
    "the phone's thought in the window's copy",
  );

  await a.context.close();
  await b.context.close();
});
