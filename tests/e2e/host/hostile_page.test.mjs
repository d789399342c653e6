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

test("a message nested 200,000 levels deep gets an error reply and the host lives on", async () => {
  const depth = 200000;
  const deep = "[".repeat(depth) + "]".repeat(depth);
  for (const text of [
    `{"command":"app.name","args":{"a":${deep}}}`,
    `{"command":"sql.execute","args":{"db":"${db}","query":"SELECT $1","values":${deep}}}`,
  ]) {
    assert.deepEqual(await host.postRaw(text), {
      ok: false,
      error: "malformed request: nested deeper than 64 levels",
      code: "malformed_request",
    });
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
  assert.deepEqual(unknown, { ok: false, error: "unknown database: sqlite:other.db", code: "unknown_database" });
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

test("SQL cannot make the host call a pointer it chose", async () => {
  const leaked = await host.invoke("sql.select", { db, query: "SELECT hex(fts3_tokenizer('simple')) AS p" });
  assert.deepEqual(leaked, {
    ok: false,
    error: "refused: the page may not call fts3_tokenizer()",
    code: "sql_refused",
  });
  // The two messages that made the host jump to 0x4141414141414141.
  const registered = await host.postRaw(
    JSON.stringify({
      command: "sql.select",
      args: { db, query: "SELECT fts3_tokenizer('evil', x'4141414141414141') AS p", values: [] },
    }),
  );
  assert.deepEqual(registered, {
    ok: false,
    error: "refused: the page may not call fts3_tokenizer()",
    code: "sql_refused",
  });
  const used = await host.postRaw(
    JSON.stringify({
      command: "sql.execute",
      args: { db, query: "CREATE VIRTUAL TABLE temp.v USING fts3(tokenize=evil)", values: [] },
    }),
  );
  assert.deepEqual(used, {
    ok: false,
    error: "refused: the page may not create or drop virtual tables",
    code: "sql_refused",
  });
  assert.deepEqual(await host.invoke("app.name", {}), { ok: true, result: "stillwren" });
});

test("one slow built-in call gets an error and a save sent right after it goes through", async () => {
  const start = Date.now();
  const slow = host.invoke("sql.select", {
    db,
    query: "SELECT instr(hex(zeroblob(2000000)), substr(hex(zeroblob(1000000)),2)||'1') AS n",
  });
  const save = host.invoke("sql.execute", {
    db,
    query: "INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
    values: ["after-slow", "tak"],
  });
  const [slowReply, saveReply] = await Promise.all([slow, save]);
  assert.equal(slowReply.ok, false);
  assert.match(slowReply.error, /^refused: instr\(\)/);
  assert.equal(saveReply.ok, true, saveReply.error);
  // It held the host for minutes before.
  assert.ok(Date.now() - start < 30000);
  const stored = await host.invoke("sql.select", { db, query: "SELECT value FROM settings WHERE key = 'after-slow'" });
  assert.deepEqual(stored, { ok: true, result: [{ value: "tak" }] });
});
