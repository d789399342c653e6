// The desktop program signed in to an account: a check-in in the real window lands in the
// user's rows in PostgreSQL (the local stand-in for the backend), and signing out leads back
// to the card. The host here is a second build, made for the stand-in's address.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { buildForBackend, startAccountBackend } from "./accountBuild.mjs";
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

async function until(check, what) {
  for (let i = 0; i < 200; ++i) {
    try {
      if (await check()) return;
    } catch {
      /* not yet */
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

const find = async (css) => {
  const found = await host.call("POST", `${host.session}/element`, { using: "css selector", value: css });
  return Object.values(found)[0];
};
const click = async (css) => host.call("POST", `${host.session}/element/${await find(css)}/click`, {});
const present = (css) => host.script(`return document.querySelector(${JSON.stringify(css)}) !== null`);
const textOf = (css) => host.script(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`);
const clickButton = (label) =>
  host.script(
    `const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === arguments[0] && !b.disabled);
     if (!button) throw new Error("no button " + arguments[0]);
     button.click();`,
    [label],
  );
// The first error shown anywhere (the Today screen keeps an empty alert region), or null.
const alertText = () =>
  host.script(
    `return [...document.querySelectorAll("[role=alert]")].map((el) => el.textContent.trim()).find((t) => t !== "") ?? null`,
  );

test("signed up in the window, a check-in on the Today screen is stored in the user's rows; sign-out returns to the card", async () => {
  await until(() => present("button.gate-guest"), "the sign-in card");
  assert.equal(await present("main"), false, "no journal before the gate");

  const email = `host-${process.pid}@example.com`;
  await host.script(
    `const set = (el, value) => { el.value = value; el.dispatchEvent(new Event("input", { bubbles: true })); };
     set(document.querySelector("input[type=email]"), arguments[0]);
     set(document.querySelector("input[type=password]"), "sekret123");`,
    [email],
  );
  await clickButton("Załóż konto");
  await until(
    async () => (await present(".gate-consent")) || (await alertText()) !== null,
    "the consent screen",
  );
  assert.equal(await alertText(), null, "no error on the card");
  assert.ok((await textOf(".gate-consent")).includes(`Na koncie ${email} możesz zapisywać`));
  await clickButton("Zgadzam się i otwieram dziennik online");
  await until(() => present("main"), "the journal");
  assert.equal(await textOf(".account-header__who"), email);

  const [{ id }] = await backend.query("SELECT id::text AS id FROM auth.users WHERE email = $1", [email]);
  await host.script(`location.hash = "#dzis"`);
  await until(async () => (await textOf("h1")) === "Dziś", "the Today screen");
  await until(async () => (await host.script(`return document.querySelectorAll("input[type=radio]").length`)) > 0, "the form");
  await click('input[aria-label="4/5 · dobrze"]');
  await click('input[aria-label="nie było"]');
  await host.script(`
    const note = document.querySelector('textarea[placeholder="Kilka słów, jeśli chcesz"]');
    note.value = "zapisane z programu";
    note.dispatchEvent(new Event("input", { bubbles: true }));`);
  await click(".save-button");
  await until(async () => (await textOf(".save-button"))?.includes("Zapisano") || (await alertText()) !== null, "Zapisano");
  assert.equal(await alertText(), null, "the save reports no error");

  const today = await host.script(
    `const d = new Date(); return d.getFullYear() + "-" + String(d.getMonth() + 1).padStart(2, "0") + "-" + String(d.getDate()).padStart(2, "0")`,
  );
  const rows = await backend.query(
    "SELECT user_id::text AS user_id, day::text AS day, mood, anxiety, note FROM public.day_entries WHERE user_id = $1",
    [id],
  );
  assert.deepEqual(rows, [{ user_id: id, day: today, mood: 4, anxiety: 1, note: "zapisane z programu" }]);

  // The orvelle screen draws in the real window: its bundle and styles pass the host's policy.
  await host.script(`location.hash = "#orvelle"`);
  await until(
    async () =>
      (await textOf(".orvelle-status")) ===
        "Zaloguj się na to samo konto w dodatku Orvelle. Statystyki pojawią się po synchronizacji." ||
      (await alertText()) !== null,
    "the orvelle hint for an account without the add-on",
  );
  assert.equal(await alertText(), null, "the orvelle screen reports no error");
  assert.equal(await textOf(".orvelle-screen h1"), "Orvelle");
  assert.deepEqual(
    await host.script(`const style = getComputedStyle(document.querySelector(".orvelle-screen"));
      return [style.display, style.rowGap]`),
    ["flex", "24px"],
    "the screen's own styles are applied",
  );

  await clickButton("Wyloguj się");
  await until(() => present("input[type=email]"), "the card after signing out");
  assert.equal(await present("main"), false);
  assert.equal(await host.script(`return localStorage.getItem("stillwren.account.session")`), null);
});
