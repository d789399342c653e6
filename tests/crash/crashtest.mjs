// Crash test: each trial starts the real host on one journal file, saves through the page's
// bridge (one to four saves at a time), and kills the host with SIGKILL at a random moment.
// After every kill the file must pass PRAGMA integrity_check and hold every save that the host
// acknowledged. Prints the figures; exits 1 on the first trial that loses anything.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import Database from "better-sqlite3";
import { startHost } from "../e2e/host/webdriver.mjs";

const trials = Number(process.argv[2] ?? 50);
if (!Number.isInteger(trials) || trials < 1) {
  console.error("usage: crashtest.mjs <trials>");
  process.exit(2);
}
const db = "sqlite:stillwren.db";
const home = mkdtempSync(join(tmpdir(), "stillwren-crash-"));
const file = join(home, "com.stillwren.client", "stillwren.db");

// A batch of saves run side by side in the page; resolves to the keys the host acknowledged.
const saveBatch = (host, keys) =>
  host.call("POST", `${host.session}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
      Promise.all(arguments[0].map((key) =>
        window.stillwrenHost.invoke("sql.execute", {
          db: "${db}",
          query: "INSERT INTO settings (key, value) VALUES ($1, $2)",
          values: [key, "zapis " + key],
        }).then(() => key, () => null)))
      .then((keys) => done(keys.filter(Boolean)));`,
    args: [keys],
  });

function check(acknowledged) {
  const conn = new Database(file); // read-write: a hot journal is rolled back, as the host would
  try {
    const integrity = conn.pragma("integrity_check", { simple: true });
    const present = new Set(conn.prepare("SELECT key FROM settings WHERE key LIKE 'crash-%'").pluck().all());
    const missing = acknowledged.filter((key) => !present.has(key));
    return { integrity, missing, rows: present.size };
  } finally {
    conn.close();
  }
}

const acknowledged = [];
let killedMidSave = 0;
const started = Date.now();
try {
  for (let trial = 1; trial <= trials; trial++) {
    const host = await startHost({ configHome: home });
    const pid = host.pid();
    const delay = Math.floor(Math.random() * 1500);
    let killed = false;
    const timer = setTimeout(() => {
      killed = true;
      process.kill(pid, "SIGKILL");
    }, delay);
    let n = 0;
    let inFlight = false;
    try {
      await host.invoke("sql.load", { db });
      while (!killed) {
        const size = 1 + Math.floor(Math.random() * 4);
        const keys = Array.from({ length: size }, () => `crash-${trial}-${++n}`);
        inFlight = true;
        // A bound only against a driver that never answers after the kill.
        const answer = await Promise.race([
          saveBatch(host, keys),
          new Promise((_, no) => setTimeout(no, 20000).unref()),
        ]);
        acknowledged.push(...answer);
        inFlight = false;
      }
    } catch {
      // The host died under the request.
    }
    clearTimeout(timer);
    if (inFlight) killedMidSave++;
    await host.stop();
    const { integrity, missing, rows } = check(acknowledged);
    if (integrity !== "ok" || missing.length > 0) {
      console.error(`trial ${trial} (kill after ${delay} ms): integrity ${integrity}, missing ${missing.join(", ")}`);
      process.exitCode = 1;
      break;
    }
    console.log(
      `trial ${trial}/${trials}: killed after ${delay} ms, ${acknowledged.length} acknowledged, ${rows} rows, integrity ok`,
    );
  }
} finally {
  rmSync(home, { recursive: true, force: true });
}
if (!process.exitCode) {
  const seconds = Math.round((Date.now() - started) / 1000);
  console.log(
    `crashtest: ${trials} trials in ${seconds} s, ${killedMidSave} killed with saves in flight; ` +
      `${acknowledged.length} acknowledged saves all present; integrity_check ok after every kill`,
  );
}
