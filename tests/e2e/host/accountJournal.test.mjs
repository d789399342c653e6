// An account's copy of the journal on the desktop: the page's device opens it through the real
// host, as its own file in the config folder beside the local journal, and removes it.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { mergeConfig } from "vite";
import { readRows } from "../shared/sqlite.mjs";
import { buildTestPage } from "../shared/testPage.mjs";
import { startHost } from "./webdriver.mjs";

const USER = "0f8c1e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b";

// The desktop device alone, bundled into one script that the test puts into the host's page.
const main = `import { hostDevice } from "../../store/device/hostDevice";
const device = hostDevice();
const copies = new Map();
const copy = (user) => {
  if (!copies.has(user)) copies.set(user, device.openAccountJournal(user));
  return copies.get(user);
};
window.accounts = {
  open: async (user) => ({ persistent: (await copy(user)).persistent }),
  execute: async (user, sql, params) => (await copy(user)).execute(sql, params),
  select: async (user, sql, params) => (await copy(user)).select(sql, params),
  local: async (sql, params) => (await device.openLocalJournal()).execute(sql, params),
  remove: (user) => device.removeAccountJournal(user),
};
`;

async function buildBundle() {
  const out = await buildTestPage("e2e-host-accounts", { "main.ts": main }, (page, source) => {
    const config = mergeConfig(page, {
      build: {
        lib: { entry: resolve(source, "main.ts"), formats: ["iife"], name: "stillwrenAccounts", fileName: () => "accounts.js" },
      },
    });
    delete config.build.rolldownOptions;
    return config;
  });
  return readFileSync(resolve(out, "accounts.js"), "utf8");
}

let host;
let folder;

before(async () => {
  const script = await buildBundle();
  host = await startHost();
  folder = join(host.configHome, "com.stillwren.client");
  const ready = await host.script(`${script}\nreturn typeof window.accounts.open;`);
  assert.equal(ready, "function");
});
after(() => host?.stop());

/** Runs window.accounts[name](...args) in the page: {ok, value} or {ok: false, error, code}. */
function accounts(name, ...args) {
  return host.call("POST", `${host.session}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
      Promise.resolve()
        .then(() => window.accounts[arguments[0]](...arguments[1]))
        .then((value) => done({ ok: true, value: value === undefined ? null : value }),
              (e) => done({ ok: false, error: String(e && e.message || e), code: e && e.code }));`,
    args: [name, args],
  });
}

const thought = (id, body) => [
  "INSERT INTO thoughts (id, body, visible_from, created_at, updated_at) VALUES ($1, $2, 'v', 'c', 'u')",
  [id, body],
];

test("the page opens an account's copy as its own file in the config folder, and removing it deletes the file", async () => {
  const file = join(folder, `account-${USER}.db`);
  assert.deepEqual(await accounts("open", USER), { ok: true, value: { persistent: true } });
  assert.equal((await accounts("execute", USER, ...thought("a", "z konta"))).ok, true);
  assert.equal((await accounts("local", ...thought("l", "lokalna"))).ok, true);

  // On disk, beside the local journal, with every script of the journal and only its own rows.
  assert.ok(existsSync(file));
  assert.deepEqual(readRows(file, "SELECT id, body FROM thoughts"), [{ id: "a", body: "z konta" }]);
  assert.deepEqual(readRows(file, "SELECT max(version) AS v, count(*) AS n FROM _sqlx_migrations WHERE success"), [
    { v: 6, n: 6 },
  ]);
  assert.deepEqual(readRows(join(folder, "stillwren.db"), "SELECT id FROM thoughts"), [{ id: "l" }]);

  // Refused on the page before the host hears of it, and by the host for a page that asks itself.
  for (const user of [USER.toUpperCase(), "../stillwren", ""]) {
    const refused = await accounts("open", user);
    assert.deepEqual([refused.ok, refused.code], [false, "bad_arguments"], user);
  }
  const byHand = await host.invoke("sql.load", { db: `sqlite:account-${USER.toUpperCase()}.db` });
  assert.deepEqual([byHand.ok, byHand.code], [false, "unknown_database"]);
  const journal = await host.invoke("journal.remove_account_copy", { user: "../stillwren" });
  assert.deepEqual([journal.ok, journal.code], [false, "bad_arguments"]);

  assert.deepEqual(await accounts("remove", USER), { ok: true, value: null });
  assert.deepEqual(
    readdirSync(folder).filter((name) => name.startsWith("account-")),
    [],
  );
  const closed = await accounts("select", USER, "SELECT 1");
  assert.deepEqual([closed.ok, closed.code], [false, "database_not_loaded"]);
  // The local journal is untouched, and removing an absent copy is fine.
  assert.deepEqual(readRows(join(folder, "stillwren.db"), "SELECT id FROM thoughts"), [{ id: "l" }]);
  assert.deepEqual(await accounts("remove", USER), { ok: true, value: null });
});
