// The desktop program signed in to an account: a check-in in the real window lands in the
// user's rows in PostgreSQL (the local stand-in for the backend), and signing out leads back
// to the card. The host here is a second build, made for the stand-in's address.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { buildForBackend, startAccountBackend } from "./accountBuild.mjs";
import { until } from "./helpers.mjs";
import { startHost } from "./webdriver.mjs";

let backend;
let host;
before(async () => {
  backend = await startAccountBackend();
  const program = buildForBackend(backend);
  host = await startHost({ program });
});
after(async () => {
  await host?.stop();
  await backend?.stop();
});

const clickButton = (label) =>
  host.script(
    `const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0] && !b.disabled);
     if (!button) throw new Error("no button " + arguments[0]);
     button.click();`,
    [label],
  );
const buttonReady = (label) =>
  host.script(`return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === arguments[0] && !b.disabled)`, [
    label,
  ]);
// The first error shown anywhere (the Today screen keeps an empty alert region), or null.
const alertText = () =>
  host.script(
    `return [...document.querySelectorAll("[role=alert]")].map((el) => el.textContent.trim()).find((t) => t !== "") ?? null`,
  );

test("signed up in the window, a check-in on the Today screen is stored in the user's rows; sign-out returns to the card", async () => {
  await until(() => host.present("input[type=email]"), "the sign-in card");
  assert.equal(await host.present("main"), false, "no journal before the gate");

  const email = `host-${process.pid}@example.com`;
  await host.fill("input[type=email]", email);
  await host.fill("input[type=password]", "sekret123");
  await clickButton("Załóż konto");
  await until(
    async () => (await host.present(".gate-consent")) || (await alertText()) !== null,
    "the consent screen",
  );
  assert.equal(await alertText(), null, "no error on the card");
  assert.ok((await host.textOf(".gate-consent")).includes(`Na koncie ${email} możesz zapisywać`));
  // The card stays busy while the password's key for orvelle is derived.
  await until(() => buttonReady("Zgadzam się i otwieram dziennik online"), "the consent button");
  await clickButton("Zgadzam się i otwieram dziennik online");
  await until(() => host.present("main"), "the journal");
  assert.equal(await host.textOf(".account-header__who"), `Dziennik konta ${email}`);

  const [{ id }] = await backend.query("SELECT id::text AS id FROM auth.users WHERE email = $1", [email]);
  await host.script(`location.hash = "#dzis"`);
  await until(async () => (await host.textOf("h1")) === "Dziś", "the Today screen");
  await until(async () => (await host.script(`return document.querySelectorAll("input[type=radio]").length`)) > 0, "the form");
  await host.click('input[aria-label="4/5 · dobrze"]');
  await host.click('input[aria-label="nie było"]');
  await host.fill('textarea[placeholder="Kilka słów, jeśli chcesz"]', "zapisane z programu");
  await host.click(".save-button");
  await until(async () => (await host.textOf(".save-button"))?.includes("Zapisano") || (await alertText()) !== null, "Zapisano");
  assert.equal(await alertText(), null, "the save reports no error");

  const today = await host.today();
  // The save lands in the copy on this computer; the exchange sends it a moment later.
  const stored = () =>
    backend.query(
      "SELECT user_id::text AS user_id, day::text AS day, mood, anxiety, note FROM public.day_entries WHERE user_id = $1",
      [id],
    );
  await until(async () => (await stored()).length > 0, "the entry on the server");
  assert.deepEqual(await stored(), [{ user_id: id, day: today, mood: 4, anxiety: 1, note: "zapisane z programu" }]);

  // The orvelle screen draws in the real window: its bundle and styles pass the host's policy.
  await host.script(`location.hash = "#orvelle"`);
  await until(
    async () =>
      (await host.textOf(".orvelle-status")) ===
        "Zaloguj się na to samo konto w dodatku Orvelle. Statystyki pojawią się po synchronizacji." ||
      (await alertText()) !== null,
    "the orvelle hint for an account without the add-on",
  );
  assert.equal(await alertText(), null, "the orvelle screen reports no error");
  assert.equal(await host.textOf(".orvelle-screen h1"), "Orvelle");
  assert.deepEqual(
    await host.script(`const style = getComputedStyle(document.querySelector(".orvelle-screen"));
      return [style.display, style.rowGap]`),
    ["flex", "24px"],
    "the screen's own styles are applied",
  );

  await clickButton("Wyloguj się");
  await until(() => host.present("input[type=email]"), "the card after signing out");
  assert.equal(await host.present("main"), false);
  assert.equal(await host.script(`return localStorage.getItem("stillwren.account.session")`), null);
  // A shared computer keeps no copy of the account's journal after signing out.
  assert.equal(existsSync(join(host.configHome, "com.stillwren.client", `account-${id}.db`)), false);
});
