// Figures of the signed-in journal kept on the device: the History screen's statements on a
// replica of ten years next to the same on the journal kept without an account, and one push
// of 100 changes to the in-memory server with its answer taken into the replica. Both journals
// are SQLite files on this disk through better-sqlite3, so the figures compare the journals,
// not the ways the page reaches them.
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createServer } from "vite";

const require = createRequire(import.meta.url);
const Database = require("better-sqlite3");
const p = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const fmt = (times) => {
  const s = [...times].sort((a, b) => a - b);
  return `p50 ${p(s, 0.5).toFixed(3)} ms, p99 ${p(s, 0.99).toFixed(3)} ms`;
};

const vite = await createServer({
  configFile: false,
  root: process.cwd(),
  logLevel: "error",
  server: { middlewareMode: true },
  appType: "custom",
  // Modules are loaded for Node only; nothing is pre-bundled for a browser.
  optimizeDeps: { noDiscovery: true, include: [] },
});
const dir = mkdtempSync(join(tmpdir(), "stillwren-bench-sync-"));
try {
  const { catalogue } = await vite.ssrLoadModule("/store/catalogue.ts");
  const { startSync } = await vite.ssrLoadModule("/store/sync/index.ts");
  const { fakeServer } = await vite.ssrLoadModule("/store/sync/testing/fakeServer.ts");
  const migrations = readdirSync("migrations")
    .sort()
    .map((f) => readFileSync(join("migrations", f), "utf8"));

  /** A journal file with the schema, as the page's statements reach it. */
  function journal(name) {
    const db = new Database(join(dir, name));
    db.pragma("journal_mode = DELETE");
    db.pragma("synchronous = FULL");
    for (const sql of migrations) db.exec(sql);
    const text = (sql) => sql.replace(/\$(\d+)/g, "?$1");
    const args = (params = []) => (params.length ? [Object.fromEntries(params.map((v, i) => [String(i + 1), v]))] : []);
    return {
      raw: db,
      persistent: true,
      select: async (sql, params) => db.prepare(text(sql)).all(...args(params)),
      execute: async (sql, params) => db.prepare(text(sql)).run(...args(params)).changes,
    };
  }

  function tenYears(db, replica) {
    const insert = db.raw.prepare(
      "INSERT INTO day_entries (id, day, mood, anxiety, sleep_hours, note, custom_tags, created_at, updated_at, dirty) VALUES (?, ?, ?, ?, 7, ?, '[]', ?, ?, ?)",
    );
    const seen = db.raw.prepare("INSERT INTO sync_rows (tbl, id, revision) VALUES ('day_entries', ?, ?)");
    const day = new Date(Date.UTC(2015, 0, 1));
    db.raw.transaction(() => {
      for (let i = 0; i < 3650; i++) {
        const d = day.toISOString().slice(0, 10);
        const at = `${d}T20:00:00.000Z`;
        insert.run(`e-${i}`, d, 1 + (i % 5), 1 + ((i * 2) % 5), `Dzień ${i}`, at, at, replica ? 0 : 1);
        if (replica) seen.run(`e-${i}`, i + 1);
        day.setUTCDate(day.getUTCDate() + 1);
      }
    })();
  }

  // The History screen: 30 days of entries, thought and message counts.
  async function historyReads(db) {
    const times = [];
    for (let i = 0; i < 300; i++) {
      const start = performance.now();
      await db.select(catalogue.entriesRange, ["2024-12-01", "2024-12-30"]);
      await db.select(catalogue.thoughtStats, ["2024-12-01T00:00:00.000Z"]);
      await db.select(catalogue.messageStats, ["2024-12-30T12:00:00.000Z", "2024-12-01T00:00:00.000Z"]);
      times.push(performance.now() - start);
    }
    return times;
  }

  const local = journal("local.db");
  tenYears(local, false);
  const replicaFile = journal("account.db");
  tenYears(replicaFile, true);
  const never = () => null;
  const { db: replica, sync } = startSync(replicaFile, "bench", {
    backend: never,
    events: null,
    intervalMs: 3_600_000,
  });
  await sync.syncNow();
  console.log(
    `History reads (30 days, thoughts, messages) on the journal without an account, 3,650 entries: ${fmt(await historyReads(local))}`,
  );
  console.log(`History reads on the account's replica, 3,650 entries: ${fmt(await historyReads(replica))}`);
  sync.stop();

  const pushes = [];
  for (let round = 0; round < 20; round++) {
    const device = journal(`push-${round}.db`);
    const server = fakeServer();
    const started = startSync(device, "bench", {
      backend: () => Promise.resolve(server.client("bench")),
      events: null,
      writeDelayMs: 3_600_000,
      intervalMs: 3_600_000,
    });
    await started.sync.syncNow();
    for (let i = 0; i < 100; i++) {
      const d = new Date(Date.UTC(2025, 0, 1 + i)).toISOString().slice(0, 10);
      await device.execute(catalogue.insertEntry, [
        3,
        2,
        7,
        0,
        1,
        0,
        `Dzień ${i}`,
        `${d}T20:00:00.000Z`,
        "[]",
        `n-${i}`,
        d,
      ]);
    }
    const start = performance.now();
    const status = await started.sync.syncNow();
    pushes.push(performance.now() - start);
    if (status.kind !== "synced" || status.pending !== 0) throw new Error(`push ended ${JSON.stringify(status)}`);
    started.sync.stop();
    device.raw.close();
  }
  console.log(
    `one push of 100 changes to the in-memory server, with its answer and the pull taken in (file, full sync): ${fmt(pushes)}`,
  );
  local.raw.close();
  replicaFile.raw.close();
} finally {
  await vite.close();
  rmSync(dir, { recursive: true, force: true });
}
