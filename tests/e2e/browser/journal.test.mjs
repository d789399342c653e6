// The browser journal end to end: the real handle, the real worker, SQLite on Chromium's OPFS.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync } from "node:fs";
import { inBuild } from "../shared/build.mjs";
import { until } from "../shared/wait.mjs";
import { launch, launchWithFreshProfile } from "./chromium.mjs";
import { servedFolder } from "./fixture.mjs";

// Each test takes a browser of its own: a fresh profile, so its origin-private files are on disk.
// The journal test page is built by tests/e2e/browser/run into the build folder.
const HARNESS = inBuild("harness");
const site = servedFolder(HARNESS);

async function openTab(context, origin = site.origin) {
  const page = await context.newPage();
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => "harness" in window);
  return page;
}

async function reload(page) {
  await page.reload();
  await page.waitForFunction(() => "harness" in window);
}

// Calls window.harness[name](...args) in the page; resolves to {ok, value} or {ok: false, error}.
function call(page, name, ...args) {
  return page.evaluate(([name, args]) => window.harness[name](...args), [name, args]);
}

async function value(page, name, ...args) {
  const outcome = await call(page, name, ...args);
  assert.equal(outcome.ok, true, `${name} failed: ${outcome.error}`);
  return outcome.value;
}

const setSetting =
  "INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";
const setting = "SELECT value FROM settings WHERE key = $1";

test("the built journal assets carry the names the host's asset table expects", () => {
  const names = readdirSync(`${HARNESS}/assets`);
  for (const pattern of [
    /^web-[\w-]+\.js$/,
    /^host-[\w-]+\.js$/,
    /^sqlite\.worker-[\w-]+\.js$/,
    /^sqlite3-[\w-]+\.wasm$/,
    /^sqlite3-opfs-async-proxy-[\w-]+\.js$/,
  ]) {
    assert.ok(
      names.some((name) => pattern.test(name)),
      `no asset matches ${pattern} in ${names.join(", ")}`,
    );
  }
});

test("the journal on OPFS is migrated to version 6 and keeps what was written across a reload", async () => {
  const browser = await launchWithFreshProfile();
  try {
    const page = await openTab(browser.context);
    assert.deepEqual(await value(page, "open"), { persistent: true, notice: null });
    assert.deepEqual(await value(page, "select", "PRAGMA user_version"), [{ user_version: 6 }]);
    assert.deepEqual(await value(page, "select", "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"), [
      { name: "activity_tags" },
      { name: "day_entries" },
      { name: "messages" },
      { name: "settings" },
      { name: "sync_others" },
      { name: "sync_rows" },
      { name: "sync_state" },
      { name: "thoughts" },
    ]);
    assert.equal(await value(page, "execute", setSetting, ["reminder", "20:00"]), null);

    await reload(page);
    assert.deepEqual(await value(page, "open"), { persistent: true, notice: null });
    assert.deepEqual(await value(page, "select", setting, ["reminder"]), [{ value: "20:00" }]);
    assert.deepEqual(await value(page, "select", "PRAGMA user_version"), [{ user_version: 6 }]);
  } finally {
    await browser.close();
  }
});

test("a pool still held by a page that is going away is taken over, not replaced by memory", async () => {
  const browser = await launchWithFreshProfile();
  try {
    // The old page stands for the one being reloaded away: its worker still holds the pool.
    const old = await openTab(browser.context);
    assert.deepEqual(await value(old, "open"), { persistent: true, notice: null });
    await value(old, "execute", setSetting, ["reminder", "20:00"]);

    const fresh = await browser.context.newPage();
    // The SQLite pool logs each refused access handle from the worker: the new page is waiting.
    const refused = fresh.waitForEvent("console", {
      predicate: (message) => message.worker() !== null && /access handle/i.test(message.text()),
    });
    await fresh.goto(`${site.origin}/`);
    await fresh.waitForFunction(() => "harness" in window);
    const opening = call(fresh, "open");
    await refused;
    await old.close();

    const opened = await opening;
    assert.deepEqual(opened, { ok: true, value: { persistent: true, notice: null } });
    assert.deepEqual(await value(fresh, "select", setting, ["reminder"]), [{ value: "20:00" }]);

    // Plain reloads, one after another, each come back to the stored journal.
    for (let round = 1; round <= 3; round++) {
      await value(fresh, "execute", setSetting, [`round-${round}`, String(round)]);
      await reload(fresh);
      assert.deepEqual(await value(fresh, "open"), { persistent: true, notice: null }, `after reload ${round}`);
      const rows = await value(fresh, "select", "SELECT key FROM settings WHERE key LIKE 'round-%'");
      assert.equal(rows.length, round);
    }
  } finally {
    await browser.close();
  }
});

test("a second tab runs in memory with the notice other-tab while the first keeps the stored journal", async () => {
  const browser = await launchWithFreshProfile();
  try {
    const first = await openTab(browser.context);
    assert.deepEqual(await value(first, "open"), { persistent: true, notice: null });
    await value(first, "execute", setSetting, ["theme", "dark"]);

    const second = await openTab(browser.context);
    assert.deepEqual(await value(second, "open"), { persistent: false, notice: "other-tab" });
    // The in-memory journal is migrated and usable, but holds none of the stored rows.
    assert.deepEqual(await value(second, "select", "PRAGMA user_version"), [{ user_version: 6 }]);
    assert.deepEqual(await value(second, "select", setting, ["theme"]), []);
    await value(second, "execute", setSetting, ["theme", "light"]);

    await value(first, "execute", setSetting, ["reminder", "21:30"]);
    assert.deepEqual(await value(first, "select", "SELECT key, value FROM settings ORDER BY key"), [
      { key: "reminder", value: "21:30" },
      { key: "theme", value: "dark" },
    ]);

    // Once the first tab is gone the pool is free: the second tab's reload gets the stored journal.
    await first.close();
    await reload(second);
    assert.deepEqual(await value(second, "open"), { persistent: true, notice: null });
    assert.deepEqual(await value(second, "select", setting, ["theme"]), [{ value: "dark" }]);
  } finally {
    await browser.close();
  }
});

test("a tab in memory takes over the stored journal when the other tab closes, carrying what overwrites nothing", async () => {
  const browser = await launchWithFreshProfile();
  const entry = (id, day, note) => [
    "INSERT INTO day_entries (id, day, mood, anxiety, note, created_at, updated_at) VALUES ($1, $2, 3, 3, $3, $4, $4)",
    [id, day, note, "2025-03-10T20:00:00.000Z"],
  ];
  const thought = (id, body) => [
    "INSERT INTO thoughts (id, body, visible_from, created_at, updated_at) VALUES ($1, $2, $3, $3, $3)",
    [id, body, "2025-03-11T05:00:00.000Z"],
  ];
  const tag = (slot, name) => [
    "INSERT INTO activity_tags (slot, name_key, name) VALUES ($1, lower($2), $2)",
    [slot, name],
  ];
  try {
    const first = await openTab(browser.context);
    assert.deepEqual(await value(first, "open"), { persistent: true, notice: null });
    await value(first, "execute", setSetting, ["theme", "dark"]);
    await value(first, "execute", ...entry("stored-10", "2025-03-10", "z pierwszej karty"));
    await value(first, "execute", ...tag(1, "Joga"));

    const second = await openTab(browser.context);
    assert.deepEqual(await value(second, "state"), { persistent: false, notice: "other-tab", leftBehind: 0 });
    // Written in memory: two rows that would overwrite stored ones, four that would not.
    await value(second, "execute", setSetting, ["theme", "light"]);
    await value(second, "execute", ...entry("memory-10", "2025-03-10", "z drugiej karty"));
    await value(second, "execute", setSetting, ["reminder", "20:00"]);
    await value(second, "execute", ...entry("memory-11", "2025-03-11", "też z drugiej"));
    await value(second, "execute", ...thought("memory-thought", "Myśl z drugiej karty"));
    await value(second, "execute", ...tag(1, "Basen"));

    await first.close();
    const state = await until(async () => {
      const now = await value(second, "state");
      return now.persistent && now;
    }, "the stored journal");
    assert.deepEqual(state, { persistent: true, notice: null, leftBehind: 2 });
    await value(second, "execute", ...thought("after-thought", "Po przejęciu"));

    await reload(second);
    assert.deepEqual(await value(second, "state"), { persistent: true, notice: null, leftBehind: 0 });
    assert.deepEqual(await value(second, "select", "SELECT key, value FROM settings ORDER BY key"), [
      { key: "reminder", value: "20:00" },
      { key: "theme", value: "dark" },
    ]);
    assert.deepEqual(await value(second, "select", "SELECT id, day, note FROM day_entries ORDER BY day"), [
      { id: "stored-10", day: "2025-03-10", note: "z pierwszej karty" },
      { id: "memory-11", day: "2025-03-11", note: "też z drugiej" },
    ]);
    assert.deepEqual(await value(second, "select", "SELECT id, body FROM thoughts ORDER BY rowid"), [
      { id: "memory-thought", body: "Myśl z drugiej karty" },
      { id: "after-thought", body: "Po przejęciu" },
    ]);
    // The carried tag takes the next free slot beside the stored one.
    assert.deepEqual(await value(second, "select", "SELECT slot, name FROM activity_tags ORDER BY slot"), [
      { slot: 1, name: "Joga" },
      { slot: 2, name: "Basen" },
    ]);
  } finally {
    await browser.close();
  }
});

test("parameters bind by number, repeated and in any order; SQLite's errors come back as text", async () => {
  const browser = await launchWithFreshProfile();
  try {
    const page = await openTab(browser.context);
    await value(page, "open");
    assert.deepEqual(
      await value(page, "select", "SELECT $2 AS second, $1 AS first, $2 || $1 || $2 AS joined, ?1 AS same", ["a", "b"]),
      [{ second: "b", first: "a", joined: "bab", same: "a" }],
    );
    assert.deepEqual(
      await value(page, "select", "SELECT $1 AS yes, $2 AS no, $3 AS missing, typeof($3) AS kind", [
        true,
        false,
        undefined,
      ]),
      [{ yes: 1, no: 0, missing: null, kind: "null" }],
    );
    assert.deepEqual(await value(page, "select", "SELECT 40 + 2 AS answer"), [{ answer: 42 }]);

    await value(page, "execute", setSetting, ["reminder", "19:00"]);
    await value(page, "execute", setSetting, ["reminder", "20:15"]);
    assert.deepEqual(await value(page, "select", "SELECT key, value FROM settings"), [
      { key: "reminder", value: "20:15" },
    ]);

    const missing = await call(page, "select", "SELECT * FROM nowhere WHERE id = $1", ["x"]);
    assert.equal(missing.ok, false);
    assert.match(missing.error, /no such table: nowhere/);
    // The same code as the host gives SQLite's own failures.
    assert.equal(missing.code, "sql_failed");

    const refused = await call(
      page,
      "execute",
      "INSERT INTO activity_tags (name_key, name, slot) VALUES ($1, $2, $3)",
      ["spacer", "Spacer", 1],
    );
    assert.equal(refused.ok, false);
    assert.match(refused.error, /CHECK constraint failed/);
    assert.equal(refused.code, "sql_failed");
    const two = await call(page, "select", "SELECT 1; SELECT 2");
    assert.deepEqual([two.error, two.code], ["query must hold exactly one SQL statement", "sql_invalid"]);

    // A failed statement leaves the handle working.
    assert.deepEqual(await value(page, "select", "SELECT count(*) AS tags FROM activity_tags"), [{ tags: 0 }]);
  } finally {
    await browser.close();
  }
});

test("a database worker that cannot start fails the opening, and the next use starts a new one", async () => {
  const browser = await launchWithFreshProfile();
  try {
    const page = await openTab(browser.context);
    await page.route("**/assets/sqlite.worker-*.js", (route) => route.fulfill({ status: 404, body: "" }));
    const failed = await call(page, "open");
    assert.equal(failed.ok, false);
    assert.ok(failed.error.length > 0);
    assert.equal(failed.code, "worker_failed");

    await page.unroute("**/assets/sqlite.worker-*.js");
    assert.deepEqual(await value(page, "open"), { persistent: true, notice: null });
    assert.deepEqual(await value(page, "select", "PRAGMA user_version"), [{ user_version: 6 }]);
  } finally {
    await browser.close();
  }
});

test("a stored journal from a newer version or with a damaged page is refused on every opening, never migrated over", async () => {
  const cases = [
    { kind: "newer", spoil: ["PRAGMA user_version = 9"] },
    {
      kind: "damaged",
      // The index is pointed at its table's pages: the file opens, but its pages no longer agree.
      spoil: [
        "CREATE TABLE filler (x TEXT)",
        "CREATE INDEX filler_x ON filler (x)",
        "INSERT INTO filler SELECT hex(randomblob(40)) FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) SELECT i FROM n)",
        "PRAGMA writable_schema = ON",
        "UPDATE sqlite_schema SET rootpage = (SELECT rootpage FROM sqlite_schema WHERE name = 'day_entries') WHERE name = 'filler_x'",
      ],
    },
  ];
  for (const { kind, spoil } of cases) {
    const browser = await launchWithFreshProfile();
    try {
      const page = await openTab(browser.context);
      assert.deepEqual(await value(page, "open"), { persistent: true, notice: null });
      await value(page, "execute", setSetting, ["kept", "1"]);
      for (const sql of spoil) await value(page, "execute", sql);

      for (let attempt = 0; attempt < 2; ++attempt) {
        await reload(page);
        const failed = await call(page, "open");
        assert.equal(failed.ok, false, kind);
        assert.match(failed.error, new RegExp(`^database ${kind} \\(/stillwren\\.db\\): `));
        // What the page decides by, the same as from the host.
        assert.deepEqual([failed.code, failed.file], [`database_${kind}`, "/stillwren.db"]);
      }
    } finally {
      await browser.close();
    }
  }
});

test("a page without origin-private file storage runs in memory with the notice unsupported", async () => {
  // A plain-http host name other than localhost is not a secure context, so OPFS is absent.
  const port = new URL(site.origin).port;
  const browser = await launch(["--host-resolver-rules=MAP journal.test 127.0.0.1"]);
  try {
    const page = await openTab(await browser.newContext(), `http://journal.test:${port}`);
    assert.equal(await page.evaluate(() => window.isSecureContext), false);
    assert.deepEqual(await value(page, "open"), { persistent: false, notice: "unsupported" });
    await value(page, "execute", setSetting, ["reminder", "20:00"]);
    assert.deepEqual(await value(page, "select", setting, ["reminder"]), [{ value: "20:00" }]);
  } finally {
    await browser.close();
  }
});
