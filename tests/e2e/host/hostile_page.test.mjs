import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startHost } from "./webdriver.mjs";

const db = "sqlite:stillwren.db";
let host;

before(async () => {
  host = await startHost();
  assert.equal((await host.invoke("sql.load", { db })).ok, true);
});
after(async () => host?.stop());

// Sends raw text on the page's request channel, as a page that bypasses invoke() can.
function post(text) {
  return host.call("POST", `${host.session}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
      const id = "raw-" + Math.random();
      document.addEventListener("stillwren:reply", function on(event) {
        if (!event.detail.startsWith(id + "\\n")) return;
        document.removeEventListener("stillwren:reply", on);
        done(JSON.parse(event.detail.slice(id.length + 1)));
      });
      document.dispatchEvent(new CustomEvent("stillwren:request", { detail: id + "\\n" + arguments[0], cancelable: true }));`,
    args: [text],
  });
}

test("a message nested 200,000 levels deep gets an error reply and the host lives on", async () => {
  const depth = 200000;
  const deep = "[".repeat(depth) + "]".repeat(depth);
  for (const text of [
    `{"command":"app.name","args":{"a":${deep}}}`,
    `{"command":"sql.execute","args":{"db":"${db}","query":"SELECT $1","values":${deep}}}`,
  ]) {
    assert.deepEqual(await post(text), { ok: false, error: "malformed request: nested deeper than 64 levels" });
  }
  assert.deepEqual(await host.invoke("app.name", {}), { ok: true, result: "stillwren" });
});

test("SQL that reaches past the journal or its crash safety gets error replies", async () => {
  const elsewhere = join(host.configHome, "elsewhere.db");
  const cases = [
    [`ATTACH DATABASE '${elsewhere}' AS other`, /may not attach, detach or vacuum/],
    [`VACUUM INTO '${elsewhere}'`, /may not attach, detach or vacuum/],
    ["PRAGMA journal_mode=OFF", /PRAGMA journal_mode may not be changed/],
    ["BEGIN", /may not leave a transaction open/],
  ];
  for (const [query, error] of cases) {
    const reply = await host.invoke("sql.execute", { db, query });
    assert.equal(reply.ok, false, query);
    assert.match(reply.error, error, query);
  }
  assert.equal(existsSync(elsewhere), false);
  const unknown = await host.invoke("sql.load", { db: "sqlite:other.db" });
  assert.deepEqual(unknown, { ok: false, error: "unknown database: sqlite:other.db" });
  assert.equal(existsSync(join(host.configHome, "com.stillwren.client", "other.db")), false);

  // The journal still takes an ordinary save, committed at once.
  const saved = await host.invoke("sql.execute", {
    db,
    query: "INSERT INTO settings (key, value) VALUES ($1, $2)",
    values: ["hostile-page", "tak"],
  });
  assert.equal(saved.ok, true, saved.error);
  const mode = await host.invoke("sql.select", { db, query: "PRAGMA journal_mode" });
  assert.deepEqual(mode, { ok: true, result: [{ journal_mode: "delete" }] });
});
