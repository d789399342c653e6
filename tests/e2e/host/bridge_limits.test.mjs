// A page message is bounded: one longer than 16 MiB gets an error reply and runs nothing, and a
// long one below the limit is read off the window's thread yet still runs in the order the
// page sent it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startHost } from "./webdriver.mjs";

const db = "sqlite:stillwren.db";
const tooLarge = { ok: false, error: "malformed request: larger than 16 MiB", code: "malformed_request" };
let host;

before(async () => {
  host = await startHost();
  assert.equal((await host.invoke("sql.load", { db })).ok, true);
});
after(async () => host?.stop());

// invoke() in the page with args built there: {pad: <unit> repeated <count> times, ...rest}.
function invokePadded(command, unit, count, rest = {}) {
  return host.call("POST", `${host.session}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
      const [command, unit, count, rest] = arguments;
      window.stillwrenHost.invoke(command, { ...rest, pad: unit.repeat(count) }).then(
        (result) => done({ ok: true, result: result === undefined ? null : result }),
        (e) => done({ ok: false, error: String(e && e.message), code: e && e.code }));`,
    args: [command, unit, count, rest],
  });
}

const MiB = 1 << 20;

test("a message over 16 MiB gets an error reply and runs nothing; one just under is served", async () => {
  const cases = [
    // Refused in the page before it crosses to the host.
    ["16 MiB of x", "x", 16 * MiB, tooLarge],
    // Under the limit in characters, over it in UTF-8 bytes: the host's own check refuses it.
    ["9 Mi of ż", "ż", 9 * MiB, tooLarge],
    ["15 MiB of x", "x", 15 * MiB, { ok: true, result: "stillwren" }],
    ["7 Mi of ż", "ż", 7 * MiB, { ok: true, result: "stillwren" }],
  ];
  for (const [name, unit, count, expected] of cases)
    assert.deepEqual(await invokePadded("app.name", unit, count), expected, name);

  // Past invoke(), the page's channel counts the same way; the exact limit still passes.
  const insert = JSON.stringify({
    command: "sql.execute",
    args: { db, query: "INSERT INTO settings (key, value) VALUES ('raw-too-large', 'tak')" },
  });
  assert.deepEqual(await host.postRaw(insert, 16 * MiB - insert.length + 1), tooLarge);
  const exact = JSON.stringify({ command: "app.name" });
  assert.deepEqual(await host.postRaw(exact, 16 * MiB - exact.length), { ok: true, result: "stillwren" });

  const rows = await host.invoke("sql.select", { db, query: "SELECT key FROM settings WHERE key = 'raw-too-large'" });
  assert.deepEqual(rows, { ok: true, result: [] });
  assert.deepEqual(await host.invoke("app.name", {}), { ok: true, result: "stillwren" });
});

test("a long request and the short ones sent after it run in the order they were sent", async () => {
  const outcome = await host.call("POST", `${host.session}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
      const db = arguments[0];
      const run = (query, values) => window.stillwrenHost.invoke("sql.execute", { db, query, values }).then(
        () => "ok", (e) => String(e && e.message));
      Promise.all([
        run("INSERT INTO settings (key, value) VALUES ('order', $1)", ["x".repeat(2 * 1024 * 1024)]),
        run("UPDATE settings SET value = 'second' WHERE key = 'order'", []),
        run("UPDATE settings SET value = value || ' third' WHERE key = 'order'", []),
      ]).then(done);`,
    args: [db],
  });
  assert.deepEqual(outcome, ["ok", "ok", "ok"]);
  const rows = await host.invoke("sql.select", { db, query: "SELECT value FROM settings WHERE key = 'order'" });
  assert.deepEqual(rows, { ok: true, result: [{ value: "second third" }] });
});
