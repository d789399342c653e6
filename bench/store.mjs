// Store figures: single-row saveEntry and a 30-day readEntries, through the browser worker
// (OPFS) and through the host bridge, each next to the same statements run straight on SQLite.
import { mkdtempSync, rmSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createRequire } from "node:module";
import { launchWithFreshProfile } from "../tests/e2e/browser/chromium.mjs";
import { serve } from "../tests/e2e/browser/server.mjs";
import { inBuild } from "../tests/e2e/shared/build.mjs";

const require = createRequire(import.meta.url);
const Database = require("better-sqlite3");
const p = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const fmt = (times) => {
  const s = [...times].sort((a, b) => a - b);
  return `p50 ${p(s, 0.5).toFixed(3)} ms, p99 ${p(s, 0.99).toFixed(3)} ms`;
};
const input = {
  mood: 4,
  anxiety: 1,
  sleepHours: 7.5,
  rescueMed: false,
  workout: true,
  walk: false,
  customTags: ["joga"],
  note: "Spokojny dzień.",
};

// The same statements straight on SQLite, with the host's settings (rollback journal, full sync).
function direct(catalogue) {
  const dir = mkdtempSync(join(tmpdir(), "stillwren-bench-"));
  const db = new Database(join(dir, "direct.db"));
  db.pragma("journal_mode = DELETE");
  db.pragma("synchronous = FULL");
  for (const f of readdirSync("migrations").sort())
    db.exec(require("node:fs").readFileSync(join("migrations", f), "utf8"));
  const q = (sql) => db.prepare(sql.replace(/\$(\d+)/g, "?$1"));
  const entry = q(catalogue.entry),
    insert = q(catalogue.insertEntry),
    update = q(catalogue.updateEntry),
    range = q(catalogue.entriesRange);
  const args = (list) => Object.fromEntries(list.map((v, i) => [String(i + 1), v]));
  const saves = [];
  for (let i = 0; i < 200; ++i) {
    const day = `2026-01-${String((i % 28) + 1).padStart(2, "0")}`;
    const now = new Date().toISOString();
    const start = performance.now();
    const row = entry.get(args([day]));
    const shared = [4, 1, 7.5, 0, 1, 0, "Spokojny dzień.", now, '["joga"]'];
    if (row) update.run(args([...shared, row.id]));
    else insert.run(args([...shared, crypto.randomUUID(), day]));
    saves.push(performance.now() - start);
  }
  const reads = [];
  for (let i = 0; i < 200; ++i) {
    const start = performance.now();
    range.all(args(["2026-01-01", "2026-01-30"]));
    reads.push(performance.now() - start);
  }
  db.close();
  rmSync(dir, { recursive: true, force: true });
  return { saves, reads };
}

const server = await serve(inBuild("harness"));
const browser = await launchWithFreshProfile();
const page = await browser.context.newPage();
await page.goto(`${server.origin}/index.html`);
await page.waitForSelector("body[data-ready=true]", { state: "attached" });
const catalogue = await page.evaluate(() => window.harness.catalogue);
const base = direct(catalogue);
console.log(`saveEntry straight on SQLite (file, full sync): ${fmt(base.saves)}`);
console.log(`readEntries of 30 days straight on SQLite: ${fmt(base.reads)}`);

{
  const saves = await page.evaluate((i) => window.harness.timeSaves(200, i), input);
  const reads = await page.evaluate(() => window.harness.timeReads(200, "2026-01-01", "2026-01-30"));
  console.log(`saveEntry through the browser worker (OPFS): ${fmt(saves.value)}`);
  console.log(`readEntries of 30 days through the browser worker: ${fmt(reads.value)}`);
  await browser.close();
  await server.close();
}
// The host half runs in its own process under a display; it needs the catalogue texts.
process.stdout.write(`CATALOGUE ${JSON.stringify(catalogue)}\n`);
