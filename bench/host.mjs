// Host figures: start to first paint, memory after start, and the page→host select
// round trip next to the same statement through the sqlite3 C API.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { inBuild } from "../tests/e2e/shared/build.mjs";
import { startHost } from "../tests/e2e/host/webdriver.mjs";
import { treeParts } from "./memory.mjs";

const db = "sqlite:stillwren.db";
const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

async function startOnce() {
  const t0 = Date.now();
  const host = await startHost();
  let paint = null;
  // The paint entry can come a moment after the page reports itself loaded.
  for (let i = 0; i < 50 && paint === null; ++i) {
    paint = await host.script(`
      const p = performance.getEntriesByType("paint");
      const fcp = p.find((e) => e.name === "first-contentful-paint") ?? p[0];
      return fcp ? performance.timeOrigin + fcp.startTime : null;`);
    if (paint === null) await new Promise((r) => setTimeout(r, 50));
  }
  return { host, startToPaintMs: paint ? paint - t0 : null };
}

const starts = [];
for (let i = 0; i < 5; ++i) {
  const { host, startToPaintMs } = await startOnce();
  starts.push(startToPaintMs);
  if (i < 4) await host.stop();
  else {
    await new Promise((r) => setTimeout(r, 1000));
    const tree = treeParts(host.pid());
    const pss = tree.reduce((sum, p) => sum + p.pss, 0);
    console.log(
      `memory after start (PSS of the host's process tree): ${pss.toFixed(1)} MiB (${tree.map((p) => `${p.name} ${p.pss.toFixed(1)}`).join(", ")})`,
    );

    await host.invoke("sql.load", { db });
    await host.invoke("sql.execute", {
      db,
      query: "INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      values: ["bench", "1"],
    });
    const times = await host.call("POST", `${host.session}/execute/async`, {
      script: `const done = arguments[arguments.length - 1];
        (async () => {
          // The page clock ticks in whole milliseconds here, so time batches of 10 calls.
          const t = [];
          for (let b = 0; b < 100; ++b) {
            const s = performance.now();
            for (let i = 0; i < 10; ++i)
              await window.stillwrenHost.invoke("sql.select", { db: "${db}", query: "SELECT value FROM settings WHERE key = $1", values: ["bench"] });
            t.push((performance.now() - s) / 10);
          }
          return t;
        })().then(done);`,
      args: [],
    });
    times.sort((a, b) => a - b);
    console.log(
      `bridge select round trip over 1000 calls (per-call time of 100 batches of 10): p50 ${percentile(times, 50).toFixed(3)} ms, p99 ${percentile(times, 99).toFixed(3)} ms`,
    );
    const file = join(host.configHome, "com.stillwren.client", "stillwren.db");
    const direct = JSON.parse(execFileSync(inBuild("bench_sql_direct"), [file], { encoding: "utf8" }));
    console.log(
      `same statement through the sqlite3 C API: p50 ${(direct.p50_us / 1000).toFixed(3)} ms, p99 ${(direct.p99_us / 1000).toFixed(3)} ms`,
    );
    await host.stop();
  }
}
starts.sort((a, b) => a - b);
console.log(
  `start to first paint (WebDriver session request → first contentful paint), 5 starts: median ${Math.round(starts[2])} ms, min ${Math.round(starts[0])} ms, max ${Math.round(starts[4])} ms`,
);
