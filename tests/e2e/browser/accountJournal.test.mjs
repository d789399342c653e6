// An account's copy of the journal in the browser: its own file in the origin's pool beside the
// local journal, through the real worker and Chromium's OPFS.
import { test } from "node:test";
import assert from "node:assert/strict";
import { inBuild } from "../shared/build.mjs";
import { until } from "../shared/wait.mjs";
import { launchWithFreshProfile } from "./chromium.mjs";
import { servedFolder } from "./fixture.mjs";

const site = servedFolder(inBuild("harness"));
const USER = "0f8c1e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b";
const OTHER = "ffffffff-0000-4000-b000-123456789abc";
const LOCAL = "/stillwren.db";
const copyOf = (user) => `/account-${user}.db`;

async function openTab(context) {
  const page = await context.newPage();
  await page.goto(`${site.origin}/`);
  await page.waitForFunction(() => "harness" in window);
  return page;
}

function call(page, name, ...args) {
  return page.evaluate(([name, args]) => window.harness[name](...args), [name, args]);
}

async function value(page, name, ...args) {
  const outcome = await call(page, name, ...args);
  assert.equal(outcome.ok, true, `${name} failed: ${outcome.error}`);
  return outcome.value;
}

const thought = (id, body) => [
  "INSERT INTO thoughts (id, body, visible_from, created_at, updated_at) VALUES ($1, $2, 'v', 'c', 'u')",
  [id, body],
];
const thoughts = "SELECT id, body FROM thoughts ORDER BY id";

/** What the pool stores, read by a page of its own once no other page holds the files. */
async function storedFiles(context) {
  const page = await openTab(context);
  try {
    // A closed page's worker lets go of its access handles a moment after the page is gone.
    return await until(async () => {
      const outcome = await call(page, "storedFiles");
      return outcome.ok && outcome.value;
    }, "the pool's files");
  } finally {
    await page.close();
  }
}

test("an account's copy and the local journal lie side by side in the pool; removing the copy leaves the journal", async () => {
  const browser = await launchWithFreshProfile();
  try {
    const page = await openTab(browser.context);
    assert.deepEqual(await value(page, "open"), { persistent: true, notice: null });
    assert.deepEqual(await value(page, "openAccount", USER), { persistent: true });
    assert.deepEqual(await value(page, "openAccount", OTHER), { persistent: true });
    await value(page, "execute", ...thought("l", "lokalna"));
    await value(page, "accountExecute", USER, ...thought("a", "z konta"));
    await value(page, "accountExecute", OTHER, ...thought("b", "z innego konta"));
    // A copy has the journal's schema, with the tables of the exchange.
    assert.deepEqual(await value(page, "accountSelect", USER, "PRAGMA user_version"), [{ user_version: 6 }]);
    assert.deepEqual(await value(page, "accountSelect", USER, "SELECT count(*) AS n FROM sync_state"), [{ n: 0 }]);

    for (const user of [USER.toUpperCase(), "../stillwren", `${USER}.db`]) {
      const refused = await call(page, "openAccount", user);
      assert.deepEqual([refused.ok, refused.code], [false, "bad_arguments"], user);
    }

    await page.reload();
    await page.waitForFunction(() => "harness" in window);
    assert.deepEqual(await value(page, "select", thoughts), [{ id: "l", body: "lokalna" }]);
    assert.deepEqual(await value(page, "accountSelect", USER, thoughts), [{ id: "a", body: "z konta" }]);
    assert.deepEqual(await value(page, "accountSelect", OTHER, thoughts), [{ id: "b", body: "z innego konta" }]);
    await page.close();
    assert.deepEqual(await storedFiles(browser.context), [copyOf(USER), copyOf(OTHER), LOCAL].sort());

    const again = await openTab(browser.context);
    await value(again, "open");
    await value(again, "openAccount", USER);
    await value(again, "removeAccount", USER);
    // Gone from the worker as from the pool; the journal and the other copy carry on.
    const after = await call(again, "accountSelect", USER, thoughts);
    assert.deepEqual([after.ok, after.code], [false, "database_not_loaded"]);
    await value(again, "execute", ...thought("m", "po usunięciu"));
    // Removing an absent copy, or one this page never opened, is no error.
    await value(again, "removeAccount", USER);
    await again.close();
    assert.deepEqual(await storedFiles(browser.context), [copyOf(OTHER), LOCAL].sort());

    const last = await openTab(browser.context);
    assert.deepEqual(await value(last, "open"), { persistent: true, notice: null });
    assert.deepEqual(await value(last, "select", thoughts), [
      { id: "l", body: "lokalna" },
      { id: "m", body: "po usunięciu" },
    ]);
    await value(last, "removeAccount", OTHER);
    // Opened again, a removed copy starts empty.
    await value(last, "openAccount", USER);
    assert.deepEqual(await value(last, "accountSelect", USER, thoughts), []);
    await last.close();
    assert.deepEqual(await storedFiles(browser.context), [copyOf(USER), LOCAL].sort());
  } finally {
    await browser.close();
  }
});

test("a second tab keeps an account's copy in memory, cannot remove it, and takes it over when the first tab goes", async () => {
  const browser = await launchWithFreshProfile();
  try {
    const first = await openTab(browser.context);
    await value(first, "open");
    assert.deepEqual(await value(first, "openAccount", USER), { persistent: true });
    await value(first, "accountExecute", USER, ...thought("stored", "z pierwszej karty"));

    const second = await openTab(browser.context);
    assert.deepEqual(await value(second, "openAccount", USER), { persistent: false });
    assert.deepEqual(await value(second, "accountSelect", USER, thoughts), []);
    await value(second, "accountExecute", USER, ...thought("memory", "z drugiej karty"));
    const refused = await call(second, "removeAccount", USER);
    assert.equal(refused.ok, false);
    assert.equal(refused.code, "write_failed");
    assert.match(refused.error, /otwarta w innej karcie/);
    // The refusal changed nothing, in memory either.
    assert.deepEqual(await value(second, "accountSelect", USER, thoughts), [{ id: "memory", body: "z drugiej karty" }]);

    await first.close();
    await until(async () => (await value(second, "openAccount", USER)).persistent, "the stored copy");
    assert.deepEqual(await value(second, "accountSelect", USER, thoughts), [
      { id: "memory", body: "z drugiej karty" },
      { id: "stored", body: "z pierwszej karty" },
    ]);
    // The copy it took over is the stored one: it holds what was carried after a reload.
    await second.reload();
    await second.waitForFunction(() => "harness" in window);
    assert.deepEqual(await value(second, "openAccount", USER), { persistent: true });
    assert.equal((await value(second, "accountSelect", USER, thoughts)).length, 2);
  } finally {
    await browser.close();
  }
});
