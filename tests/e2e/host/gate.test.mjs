// The desktop program opens on the sign-in gate, built here without a backend setting.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { until } from "./helpers.mjs";
import { startHost } from "./webdriver.mjs";

let host;
before(async () => {
  host = await startHost();
});
after(async () => host?.stop());

const clickOn = (css) => host.script(`document.querySelector(${JSON.stringify(css)}).click()`);

test("the gate comes first; without a backend a sign-in says so, and Korzystaj bez konta opens the local journal", async () => {
  await until(() => host.present("button.gate-guest"), "the sign-in card");
  assert.equal(await host.present("main"), false, "no journal before the gate");

  await host.fill("input[type=email]", "ala@example.com");
  await host.fill("input[type=password]", "sekret123");
  await clickOn("button[type=submit]");
  await until(async () => (await host.textOf("[role=alert]")) !== null, "the error line");
  assert.equal(
    await host.textOf("[role=alert]"),
    "Logowanie nie jest dostępne w tej wersji programu. Możesz korzystać bez konta.",
  );

  await clickOn("button.gate-guest");
  await until(() => host.present("main"), "the journal");
  assert.equal(await host.textOf(".account-header__who"), "Dziennik lokalny");
  // The local journal of the host: its database file answers.
  await until(async () => (await host.invoke("sql.load", { db: "sqlite:stillwren.db" })).ok, "the journal");
});

test("a hand-off value is removed at the restore; without a backend it signs nobody in", async () => {
  await host.script(
    `localStorage.setItem("stillwren.orvelle.session", JSON.stringify({ accessToken: "a.b.c", refreshToken: "r" }))`,
  );
  await host.refresh();
  await host.waitForPage();
  await until(() => host.present("button.gate-guest"), "the sign-in card after the reload");
  assert.equal(await host.script(`return localStorage.getItem("stillwren.orvelle.session")`), null);
});
