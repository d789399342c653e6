// The desktop program built without a backend setting: no account anywhere, the local journal at once.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { until } from "./helpers.mjs";
import { startHost } from "./webdriver.mjs";

let host;
before(async () => {
  host = await startHost();
});
after(async () => host?.stop());

const buttonTexts = () => host.script(`return [...document.querySelectorAll("button")].map((b) => b.textContent.trim())`);

test("without a backend the local journal opens directly, with no sign-in control anywhere", async () => {
  await until(() => host.present("main"), "the journal");
  assert.equal(await host.textOf(".account-header__who"), "Dziennik na tym komputerze");
  assert.equal(await host.present("input[type=password]"), false, "no sign-in card");
  assert.ok(!(await buttonTexts()).includes("Zaloguj się"), "no Zaloguj się");
  // The local journal of the host: its database file answers.
  await until(async () => (await host.invoke("sql.load", { db: "sqlite:stillwren.db" })).ok, "the journal");

  await host.script(`location.hash = "#orvelle"`);
  await until(async () => (await host.textOf(".orvelle-status")) !== null, "the Orvelle tab");
  assert.match(await host.textOf(".orvelle-status"), /^Statystyki dodatku Orvelle wymagają konta/);
  assert.ok(!(await buttonTexts()).includes("Zaloguj się"));
});

test("a hand-off value is removed at the start; without a backend it signs nobody in", async () => {
  await host.script(
    `localStorage.setItem("stillwren.orvelle.session", JSON.stringify({ accessToken: "a.b.c", refreshToken: "r" }))`,
  );
  await host.refresh();
  await host.waitForPage();
  await until(() => host.present("main"), "the journal after the reload");
  assert.equal(await host.textOf(".account-header__who"), "Dziennik na tym komputerze");
  await until(
    async () => (await host.script(`return localStorage.getItem("stillwren.orvelle.session")`)) === null,
    "the hand-off value removed",
  );
});
