import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { readRows } from "../shared/sqlite.mjs";
import { passGate, sleep, until, windowsNamed, xdotool } from "./helpers.mjs";
import { binary, startHost } from "./webdriver.mjs";

const db = "sqlite:stillwren.db";
let host;
let dbFile;

const trackingRows = () =>
  readRows(dbFile, "SELECT version, description, installed_on, execution_time FROM _sqlx_migrations ORDER BY version");

before(async () => {
  host = await startHost();
  dbFile = join(host.configHome, "com.stillwren.client", "stillwren.db");
});
after(async () => host?.stop());

test("the main window opens at 1080 × 780 on the embedded page, marked as hosted", async () => {
  const rect = await host.rect();
  assert.equal(rect.width, 1080);
  assert.equal(rect.height, 780);
  assert.equal(await host.url(), "stillwren://localhost/index.html");
  assert.equal(await host.script("return document.title"), "stillwren");
  assert.equal(await host.script("return typeof window.stillwrenHost.invoke"), "function");
  assert.equal(await host.script("return document.documentElement.lang"), "pl");
});

// The host opens and migrates the journal while WebKit starts, so the page's first statements
// find the folder, the file and every migration there.
test("at start the host creates the journal folder and migrates the journal before the page asks", async () => {
  await until(() => existsSync(dbFile) && trackingRows().length === 6, "the six migrations");
  assert.equal(trackingRows().length, 6);
});

test("the first load creates the database file with every migration; a reload loads without migrating", async () => {
  // The page's own journal handle may have loaded it already; either way one load made the file.
  assert.deepEqual(await host.invoke("sql.load", { db }), { ok: true, result: db });
  assert.ok(existsSync(dbFile));
  const first = trackingRows();
  assert.deepEqual(
    first.map((r) => [r.version, r.description]),
    [
      [1, "day_entries_and_settings"],
      [2, "thoughts_and_messages"],
      [3, "message_sent_at"],
      [4, "five_level_ratings"],
      [5, "activity_tags"],
      [6, "sync"],
    ],
  );

  await host.refresh();
  await host.waitForPage();
  assert.deepEqual(await host.invoke("sql.load", { db }), { ok: true, result: db });
  assert.deepEqual(trackingRows(), first);
});

test("select round-trips every value type through the bridge", async () => {
  await host.invoke("sql.load", { db });
  const reply = await host.invoke("sql.select", {
    db,
    query: "SELECT $1 AS empty, $2 AS whole, $3 AS real, $4 AS text, $2 + 1 AS again, x'00ff' AS bytes",
    values: [null, 42, 2.5, "zażółć gęślą jaźń 🌿"],
  });
  assert.deepEqual(reply, {
    ok: true,
    result: [{ empty: null, whole: 42, real: 2.5, text: "zażółć gęślą jaźń 🌿", again: 43, bytes: [0, 255] }],
  });
  const written = await host.invoke("sql.execute", {
    db,
    query: "INSERT INTO settings (key, value) VALUES ($1, $2)",
    values: ["e2e", "tak"],
  });
  assert.equal(written.ok, true);
  assert.equal(written.result[0], 1);
});

test("bad requests get an error text and write nothing", async () => {
  const cases = [
    ["dialog.open", {}],
    ["fs.read_text_file", { path: "/etc/passwd" }],
    ["no.such.command", {}],
    ["sql.execute", { db, query: "INSERT INTO nope VALUES (1)" }],
    ["sql.execute", { db, query: "INSERT INTO settings (key, value) VALUES ($1, $2)", values: ["k"] }],
    ["sql.select", { db: 7, query: "SELECT 1" }],
    ["sql.load", { db: "sqlite:../escape.db" }],
  ];
  for (const [command, args] of cases) {
    const reply = await host.invoke(command, args);
    assert.equal(reply.ok, false, command);
    assert.ok(reply.error.length > 0, command);
  }
  const rows = await host.invoke("sql.select", { db, query: "SELECT count(*) AS n FROM settings WHERE key = 'k'" });
  assert.deepEqual(rows.result, [{ n: 0 }]);
  assert.equal(existsSync(join(host.configHome, "escape.db")), false);
});

test("the window keeps its minimum size of 380 × 560", async () => {
  await host.call("POST", `${host.session}/window/rect`, { width: 200, height: 200 });
  const rect = await host.rect();
  assert.ok(rect.width >= 380 && rect.height >= 560, JSON.stringify(rect));
  await host.call("POST", `${host.session}/window/rect`, { width: 1080, height: 780 });
});

test("the page cannot leave the app origin or open windows", async () => {
  await host.script(`window.open("https://example.org/"); location.href = "https://example.org/";`);
  await sleep(500);
  assert.equal(await host.url(), "stillwren://localhost/index.html");
  const handles = await host.call("GET", `${host.session}/window/handles`);
  assert.equal(handles.length, 1);
});

test("open_account opens one account window and focuses it on a second call", async () => {
  const accountWindows = () => windowsNamed("stillwren · Konto").length;
  assert.equal(accountWindows(), 0);
  assert.deepEqual(await host.invoke("open_account", { local: true }), { ok: true, result: null });
  assert.equal(accountWindows(), 1);
  assert.deepEqual(await host.invoke("open_account", { local: false }), { ok: true, result: null });
  assert.equal(accountWindows(), 1);
  const bad = await host.invoke("open_account", { local: "yes" });
  assert.equal(bad.ok, false);
});

test("a start without a display fails with the start-up message and a non-zero exit", () => {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  const run = spawnSync(binary, [], { env, encoding: "utf8", timeout: 20000 });
  assert.notEqual(run.status, 0);
  assert.match(run.stderr, /^błąd podczas uruchamiania aplikacji/m);
});

// The browser's own journal (its back-end chunk, worker and WebAssembly SQLite) is not in the
// host; the page runs on the host's journal and never asks for those files.
test("the page uses the host's journal and never requests a browser-only file", async () => {
  await passGate(host);
  await host.script(`location.hash = "#dzis"`);
  await until(() => host.present('input[aria-label="nie było"]'), "the form");
  await host.script(`document.querySelector('input[aria-label="nie było"]').click();
    document.querySelector('input[aria-label="3/5 · ok"]').click();
    document.querySelector(".save-button").click();`);
  const saved = () => host.script(`return document.querySelector(".save-button")?.textContent`);
  await until(async () => (await saved()) === "Zapisano", "Zapisano");
  assert.equal(await saved(), "Zapisano");
  const loaded = await host.script(`return performance.getEntriesByType("resource").map((e) => e.name)`);
  assert.deepEqual(loaded.filter((name) => /sqlite|\.wasm|\/assets\/web-/.test(name)), []);
  assert.equal(readRows(dbFile, "SELECT count(*) AS n FROM day_entries")[0].n, 1);
});

test("Ctrl + plus / equal, Ctrl + minus and Ctrl + 0 zoom the page in steps between 50 % and 300 %", async () => {
  const [window] = windowsNamed("stillwren", { visible: true });
  xdotool("windowfocus", "--sync", window);
  // The page's CSS width shrinks as the zoom grows: 1080 px / level.
  const width = () => host.script("return window.innerWidth");
  const press = async (keys, times = 1) => {
    for (let i = 0; i < times; i++) xdotool("key", "--clearmodifiers", keys);
    await sleep(300);
    return width();
  };
  assert.equal(await width(), 1080);
  const steps = [
    ["ctrl+plus", 1, 1080 / 1.1],
    ["ctrl+equal", 1, 1080 / 1.25],
    ["ctrl+minus", 2, 1080 / 1.0],
    ["ctrl+minus", 1, 1080 / 0.9],
    ["ctrl+minus", 10, 1080 / 0.5],
    ["ctrl+0", 1, 1080],
    ["ctrl+KP_Add", 20, 1080 / 3.0],
    ["ctrl+0", 1, 1080],
  ];
  for (const [keys, times, expected] of steps)
    assert.ok(Math.abs((await press(keys, times)) - expected) <= 1, `${keys} × ${times}: ${await width()} ≠ ${expected}`);
});
