// The host side by side with Chromium `--app` on the same dist/, in one interleaved run:
// every round starts each program in turn on a fresh profile, first with every cache fresh
// (profile, shader and font caches), then again keeping the caches of the first start. The
// clock starts when the program is spawned; both read the page's own first-contentful-paint
// entry. Memory is the PSS of the program's own process tree. Figures are medians over rounds.
//
// STILLWREN_BEFORE_BINARY=<host binary of an earlier build> adds a column measured in the same
// rounds; BENCH_ROUNDS sets the rounds (default 5); BENCH_RAW=1 also prints every measurement.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { chromium } from "playwright-core";
import { serve } from "../tests/e2e/browser/server.mjs";
import { binary as hostBinary, inBuild } from "../tests/e2e/shared/build.mjs";
import { startHost } from "../tests/e2e/host/webdriver.mjs";
import { treePss } from "./memory.mjs";

/** SIGTERM to a process group, then waits (SIGKILL after 10 s) until none of it is left. */
async function stopGroup(pid) {
  const alive = () => {
    try {
      process.kill(-pid, 0);
      return true;
    } catch {
      return false;
    }
  };
  try {
    process.kill(-pid, "SIGTERM");
  } catch {
    return;
  }
  for (let waited = 0; alive(); waited += 100) {
    if (waited === 10000) process.kill(-pid, "SIGKILL");
    await new Promise((r) => setTimeout(r, 100));
  }
}

const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 5);
const now = () => performance.timeOrigin + performance.now();
const median = (list) => {
  const s = list.filter((v) => typeof v === "number" && Number.isFinite(v)).sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : null;
};
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const temp = (what) => mkdtempSync(join(tmpdir(), `stillwren-bench-${what}-`));

async function until(check, what, ms = 30000) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      const value = await check();
      if (value) return value;
    } catch {
      /* not yet */
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(20);
  }
}

// --- the page work, one script for both programs --------------------------------------------
const paintScript = `const p = performance.getEntriesByType("paint");
  const f = p.find((e) => e.name === "first-contentful-paint");
  return f ? performance.timeOrigin + f.startTime : null;`;

const passGateScript = `await new Promise((ok) => {
    const look = () => (document.querySelector("button.gate-guest") || document.querySelector("main") ? ok() : setTimeout(look, 20));
    look();
  });
  document.querySelector("button.gate-guest")?.click();
  await new Promise((ok) => { const look = () => (document.querySelector("main") ? ok() : setTimeout(look, 20)); look(); });
  return true;`;

const waitFor = (selector) =>
  `await new Promise((ok) => { const look = () => (document.querySelector(${JSON.stringify(selector)}) ? ok() : setTimeout(look, 10)); look(); });`;

// Ten years of daily entries before today, in one statement (one transaction).
const SEED = `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 3649)
  INSERT INTO day_entries (id, day, mood, anxiety, sleep_hours, rescue_med, workout, walk, note, created_at, updated_at, dirty, custom_tags)
  SELECT printf('00000000-0000-4000-8000-%012d', i), date('now', 'localtime', '-' || (i + 1) || ' days'),
    i % 5 + 1, (i * 3) % 5 + 1, 7.5, i % 2, i % 3 = 0, i % 4 = 0, 'Spokojny dzień numer ' || i,
    strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), strftime('%Y-%m-%dT%H:%M:%fZ', 'now'), 1, '["joga"]' FROM n`;

const selectTimes = (call) => `const t = [];
  for (let b = 0; b < 100; ++b) {
    const s = performance.now();
    for (let i = 0; i < 10; ++i) await ${call};
    t.push((performance.now() - s) / 10);
  }
  return t;`;

const savesScript = `location.hash = "#dzis";
  ${waitFor('input[aria-label="nie było"]')}
  document.querySelector('input[aria-label="nie było"]').click();
  const times = [];
  for (let i = 0; i < 20; ++i) {
    document.querySelector('input[aria-label="' + (i % 2 ? "4/5 · dobrze" : "3/5 · ok") + '"]').click();
    await new Promise((r) => setTimeout(r, 30));
    times.push(await new Promise((done) => {
      const saved = () => document.querySelector(".save-button")?.textContent.includes("Zapisano");
      const start = performance.now();
      const observer = new MutationObserver(() => saved() && (observer.disconnect(), done(performance.now() - start)));
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
      document.querySelector(".save-button").click();
    }));
  }
  return times;`;

// Every screen once, the history with its chart among them; answers the history's opening time.
const visitScript = `const tab = (name) => [...document.querySelectorAll('[role="tab"]')].find((t) => t.textContent === name);
  location.hash = "#dzis";
  ${waitFor('[role="tab"]')}
  const start = performance.now();
  tab("Historia").click();
  await new Promise((drawn) => {
    const ready = () => document.querySelector(".mood-chart__line--mood")?.getAttribute("d");
    if (ready()) return drawn();
    const observer = new MutationObserver(() => ready() && (observer.disconnect(), drawn()));
    observer.observe(document.body, { subtree: true, childList: true, attributes: true });
  });
  const history = performance.now() - start;
  await new Promise((r) => setTimeout(r, 500));
  tab("Wpis").click();
  for (const place of ["#mysli", "#wiadomosci", "#start"]) {
    location.hash = place;
    await new Promise((r) => setTimeout(r, 700));
  }
  return history;`;

// --- the programs -------------------------------------------------------------------------
function hostProgram(name, binary) {
  return {
    name,
    async start({ cache }) {
      const home = temp("home");
      const spawned = join(home, "spawned");
      const host = await startHost({
        configHome: home,
        program: resolve("bench/spawn-clock"),
        env: { XDG_CACHE_HOME: cache, STILLWREN_BENCH_SPAWNED: spawned, STILLWREN_BENCH_PROGRAM: resolve(binary) },
      });
      const paint = await until(() => host.script(paintScript), "the first paint");
      const t0 = Number(readFileSync(spawned, "utf8").trim()) / 1e6;
      const run = async (body, args = []) => {
        const out = await host.call("POST", `${host.session}/execute/async`, {
          script: `const done = arguments[arguments.length - 1];
            (async () => { ${body} })().then(done, (e) => done({ error: String(e && e.message) }));`,
          args,
        });
        if (out && out.error) throw new Error(`${name}: ${out.error}`);
        return out;
      };
      return {
        firstPaintMs: paint - t0,
        pss: () => treePss(host.pid()),
        run,
        seed: () =>
          run(`return window.stillwrenHost.invoke("sql.load", { db: "sqlite:stillwren.db" })
          .then((db) => window.stillwrenHost.invoke("sql.execute", { db, query: ${JSON.stringify(SEED)}, values: [] }))
          .then(() => true);`),
        selects: () =>
          run(`const db = await window.stillwrenHost.invoke("sql.load", { db: "sqlite:stillwren.db" });
            ${selectTimes(`window.stillwrenHost.invoke("sql.select", { db, query: "SELECT value FROM settings WHERE key = $1", values: ["bench"] })`)}`),
        reload: async () => {
          await host.refresh();
          await host.waitForPage();
        },
        async stop() {
          await host.stop();
          rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
        },
      };
    },
  };
}

function chromiumProgram(origin) {
  const webChunk = readdirSync("dist/assets").find((f) => /^web-.*\.js$/.test(f));
  return {
    name: "chromium",
    async start({ cache }) {
      const home = temp("chromium-home");
      const profile = join(home, "profile");
      const t0 = now();
      const child = spawn(
        "/usr/bin/chromium",
        [
          `--app=${origin}/`,
          `--user-data-dir=${profile}`,
          "--remote-debugging-port=0",
          "--no-sandbox",
          "--no-first-run",
          "--no-default-browser-check",
          "--disable-background-networking",
          "--disable-component-update",
          "--disable-sync",
          "--password-store=basic",
          "--window-size=1080,780",
        ],
        // Its own process group: Debian's chromium is a wrapper script, and the browser and
        // its helpers must all be gone before the profile is removed.
        {
          env: { ...process.env, HOME: home, XDG_CONFIG_HOME: home, XDG_CACHE_HOME: cache },
          stdio: "ignore",
          detached: true,
        },
      );
      const port = await until(
        () => readFileSync(join(profile, "DevToolsActivePort"), "utf8").split("\n")[0],
        "Chromium's debugging port",
      );
      const browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
      const page = await until(
        () =>
          browser
            .contexts()[0]
            ?.pages()
            .find((p) => p.url().startsWith(origin)),
        "the app page",
      );
      const run = (body) => page.evaluate(`(async () => { ${body} })()`);
      const paint = await until(() => run(paintScript), "the first paint");
      return {
        firstPaintMs: paint - t0,
        pss: () => treePss(child.pid),
        run,
        seed: () =>
          run(`const { openWebDb } = await import("/assets/${webChunk}");
          const db = await openWebDb();
          await db.execute(${JSON.stringify(SEED)});
          window.benchDb = db;
          return true;`),
        // The web back-end's worker, as the page uses it (before the page opens its own).
        selects: () =>
          run(`const db = window.benchDb;
            ${selectTimes(`db.select("SELECT value FROM settings WHERE key = $1", ["bench"])`)}`),
        reload: async () => {
          await page.reload();
          await sleep(2500); // the previous worker lets go of the storage pool
        },
        async stop() {
          await browser.close().catch(() => {});
          await stopGroup(child.pid);
          rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
        },
      };
    },
  };
}

const bareProgram = {
  name: "bare",
  async start({ cache }) {
    const home = temp("bare-home");
    const t0 = now();
    const out = execFileSync(inBuild("bench_bare_window"), {
      env: {
        ...process.env,
        HOME: home,
        XDG_CONFIG_HOME: home,
        XDG_CACHE_HOME: cache,
        GTK_A11Y: "none",
        NO_AT_BRIDGE: "1",
      },
      encoding: "utf8",
      timeout: 60000,
    });
    rmSync(home, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
    return { firstPaintMs: Number(out.trim()) - t0, async stop() {} };
  },
};

// --- the run --------------------------------------------------------------------------------
const site = await serve("dist");
const programs = [];
if (process.env.STILLWREN_BEFORE_BINARY) programs.push(hostProgram("before", process.env.STILLWREN_BEFORE_BINARY));
programs.push(hostProgram("host", hostBinary), chromiumProgram(site.origin), bareProgram);
// BENCH_ONLY=before,host limits a run to some programs (for a quick look, not for the table).
const only = process.env.BENCH_ONLY?.split(",");
if (only) programs.splice(0, programs.length, ...programs.filter((p) => only.includes(p.name)));

const figures = {}; // figure → program → list
const note = (figure, program, value) => ((figures[figure] ??= {})[program] ??= []).push(value);

for (let round = 0; round < ROUNDS; ++round) {
  for (const program of programs) {
    const cache = temp("cache");
    try {
      // Every cache fresh.
      const cold = await program.start({ cache });
      note("cold", program.name, cold.firstPaintMs);
      if (cold.pss) {
        await sleep(1500);
        note("pssStart", program.name, cold.pss());
      }
      await cold.stop();
      // The caches kept from that start, the profile fresh.
      const warm = await program.start({ cache });
      note("warm", program.name, warm.firstPaintMs);
      if (warm.run) {
        await warm.seed();
        note("select", program.name, median(await warm.selects()));
        await warm.reload();
        await warm.run(passGateScript);
        note("history", program.name, await warm.run(visitScript));
        await sleep(1000);
        note("pssVisited", program.name, warm.pss());
        note("saves", program.name, median(await warm.run(savesScript)));
        // Back on the start screen for a while: what the history and the saves used goes back.
        await warm.run(`location.hash = "#start"; return true;`);
        await sleep(12000);
        note("pssAfter", program.name, warm.pss());
      }
      await warm.stop();
    } finally {
      rmSync(cache, { recursive: true, force: true, maxRetries: 20, retryDelay: 250 });
    }
  }
  process.stderr.write(`round ${round + 1} of ${ROUNDS} done\n`);
}
await site.close();
if (process.env.BENCH_RAW) process.stderr.write(`${JSON.stringify(figures)}\n`);

// --- the table ------------------------------------------------------------------------------
const sizeOf = (binary) => {
  const out = join(temp("strip"), "stripped");
  execFileSync("strip", ["-o", out, binary]);
  return statSync(out).size / 1e6;
};
const sizes = { host: sizeOf(hostBinary) };
if (process.env.STILLWREN_BEFORE_BINARY) sizes.before = sizeOf(process.env.STILLWREN_BEFORE_BINARY);

const m = (figure, program) => median(figures[figure]?.[program] ?? []);
const ms = (v) => (v === null ? "–" : v < 1 ? `${v.toFixed(3)} ms` : `${Math.round(v)} ms`);
const mb = (v) => (v === null ? "–" : `${v.toFixed(0)} MiB`);
const ratio = (a, b) => (a === null || b === null ? "–" : `${(a / b).toFixed(2)}×`);
const before = !!process.env.STILLWREN_BEFORE_BINARY;

const rows = [
  ["cold start → first content, every cache fresh", "0.97×; 1.5× bare", "cold", ms, "≤ 0.6× Chromium, ≤ 1.1× bare"],
  ["the same keeping shader and font caches", "0.76×", "warm", ms, "—"],
  ["memory after start (PSS, own process tree)", "0.56–0.74×", "pssStart", mb, "≤ 0.5×"],
  ["memory after every screen, 3,650 entries", "1.11× PSS", "pssVisited", mb, "≤ 0.7×"],
  ["… 12 s later on the start screen", "—", "pssAfter", mb, "given back"],
  ["select round trip p50 (host bridge / web worker)", "0.32 ms / 0.20 ms", "select", ms, "≤ 0.15 ms"],
  ['click "Zapisz" → "Zapisano" p50', "64 ms / 72 ms", "saves", ms, "≤ 16 ms"],
  ['"Historia", 3,650 entries → chart drawn', "1.6–2.5×", "history", ms, "≤ 1.0×"],
];
const head = [
  "figure",
  "today (issue)",
  ...(before ? ["host before"] : []),
  "host now",
  "Chromium --app",
  "host/Chromium",
  "target",
];
const table = [head];
for (const [label, today, key, fmt, target] of rows) {
  const host = m(key, "host");
  const chrome = m(key, "chromium");
  const cells = [
    label,
    today,
    ...(before ? [fmt(m(key, "before"))] : []),
    fmt(host),
    fmt(chrome),
    ratio(host, chrome),
    target,
  ];
  if (key === "cold") cells[cells.length - 2] += `; ${ratio(host, m("cold", "bare"))} bare (${ms(m("cold", "bare"))})`;
  table.push(cells);
}
table.push([
  "host binary, stripped",
  "1.1 MB",
  ...(before ? [`${sizes.before.toFixed(2)} MB`] : []),
  `${sizes.host.toFixed(2)} MB`,
  "—",
  "—",
  "≤ 0.7 MB",
]);
console.log(
  `Side by side, ${ROUNDS} interleaved rounds, medians (${process.env.BENCH_NOTE ?? "2 cores, Xvfb, other work on the machine"}):`,
);
table.splice(
  1,
  0,
  head.map(() => "---"),
);
for (const row of table) console.log(`| ${row.join(" | ")} |`);
