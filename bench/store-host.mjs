// saveEntry's two statements and a 30-day readEntries through the host bridge, using the
// page's own host back-end module (openHostDb) inside the real host window.
import { readdirSync } from "node:fs";
import { startHost } from "../tests/e2e/host/webdriver.mjs";

const catalogue = JSON.parse(process.argv[2]);
const chunk = readdirSync("dist/assets").find((f) => /^host-.*\.js$/.test(f));
const p = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const host = await startHost();
const times = await host.call("POST", `${host.session}/execute/async`, {
  script: `const done = arguments[arguments.length - 1];
    const [chunk, c] = arguments;
    (async () => {
      const { openHostDb } = await import(new URL("/assets/" + chunk, location.href).href);
      const db = await openHostDb();
      // The page clock ticks in whole milliseconds here: time batches of 10.
      const saves = [], reads = [];
      for (let b = 0; b < 20; ++b) {
        const start = performance.now();
        for (let i = 0; i < 10; ++i) {
          const day = "2026-01-" + String(((b * 10 + i) % 28) + 1).padStart(2, "0");
          const now = new Date().toISOString();
          const rows = await db.select(c.entry, [day]);
          const shared = [4, 1, 7.5, 0, 1, 0, "Spokojny dzień.", now, '["joga"]'];
          if (rows.length) await db.execute(c.updateEntry, [...shared, rows[0].id]);
          else await db.execute(c.insertEntry, [...shared, crypto.randomUUID(), day]);
        }
        saves.push((performance.now() - start) / 10);
      }
      for (let b = 0; b < 20; ++b) {
        const start = performance.now();
        for (let i = 0; i < 10; ++i) await db.select(c.entriesRange, ["2026-01-01", "2026-01-30"]);
        reads.push((performance.now() - start) / 10);
      }
      return { saves, reads };
    })().then(done, (e) => done({ error: String(e) }));`,
  args: [chunk, catalogue],
});
await host.stop();
if (times.error) throw new Error(times.error);
for (const [name, list] of [
  ["saveEntry through the host bridge (per call, batches of 10)", times.saves],
  ["readEntries of 30 days through the host bridge", times.reads],
]) {
  const s = [...list].sort((a, b) => a - b);
  console.log(`${name}: p50 ${p(s, 0.5).toFixed(3)} ms, p99 ${p(s, 0.99).toFixed(3)} ms`);
}
