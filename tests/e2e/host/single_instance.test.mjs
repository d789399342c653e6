// One copy of the program per session: a second start raises the running window and ends
// with status 0, leaving the first window's page as it was. Where no session bus connects them,
// the journal's lock keeps a second copy on the same folder out: it says so and ends with 1.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readdirSync, readFileSync, readlinkSync } from "node:fs";
import { join } from "node:path";
import { until, windowsNamed, xdotool } from "./helpers.mjs";
import { binary, startHost } from "./webdriver.mjs";

let host;

// WebDriver hosts are not single-instance unless asked, so parallel sessions do not collide.
before(async () => {
  host = await startHost({ env: { STILLWREN_SINGLE_INSTANCE: "1" } });
});
after(async () => host?.stop());

const shownWindows = (name) => windowsNamed(name, { visible: true });

// `whileRunning` gets the child before it ends.
function launch({ on = host, env = {}, whileRunning } = {}) {
  const child = spawn(binary, [], {
    env: { ...process.env, XDG_CONFIG_HOME: on.configHome, HOME: on.configHome, GTK_A11Y: "none", NO_AT_BRIDGE: "1", ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  const ended = new Promise((done) => {
    const timer = setTimeout(() => child.kill("SIGKILL"), 20000);
    child.once("exit", (code, signal) => {
      clearTimeout(timer);
      done({ code, signal, output });
    });
  });
  whileRunning?.(child, () => output);
  return ended;
}

// The processes below `pid` (WebKit's web and network processes) and `pid` itself.
function processTree(pid) {
  const all = readdirSync("/proc").filter((e) => /^\d+$/.test(e));
  const parentOf = new Map();
  for (const entry of all) {
    try {
      parentOf.set(Number(entry), Number(/^PPid:\s+(\d+)$/m.exec(readFileSync(`/proc/${entry}/status`, "utf8"))[1]));
    } catch {
      /* gone */
    }
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; ++i) for (const [child, parent] of parentOf) if (parent === tree[i]) tree.push(child);
  return tree;
}

function holdsFile(pid, path) {
  try {
    return readdirSync(`/proc/${pid}/fd`).some((fd) => {
      try {
        return readlinkSync(`/proc/${pid}/fd/${fd}`) === path;
      } catch {
        return false;
      }
    });
  } catch {
    return false;
  }
}

test("a second start raises the running window and exits 0", async () => {
  await host.script(`window.stillwrenMark = "pierwsze okno";`);
  const [main] = shownWindows("stillwren");
  assert.ok(main, "the main window");
  // Put the focus elsewhere: the account window takes it.
  await host.invoke("open_account", { local: true });
  const [account] = shownWindows("stillwren · Konto");
  xdotool("windowfocus", "--sync", account);
  assert.notEqual(xdotool("getwindowfocus"), main);

  const second = await launch();
  assert.equal(second.code, 0, `the second start ended with ${second.code ?? second.signal}: ${second.output}`);

  assert.deepEqual(shownWindows("stillwren"), [main]);
  assert.equal(xdotool("getwindowfocus"), main);
  assert.equal(await host.script("return window.stillwrenMark"), "pierwsze okno");
  assert.equal(await host.url(), "stillwren://localhost/index.html");
});

test("with no session bus, a second copy on the same journal refuses and the first keeps saving", async () => {
  const noBus = { DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent" };
  const first = await startHost({ env: noBus });
  try {
    const db = "sqlite:stillwren.db";
    const save = (key) =>
      first.invoke("sql.execute", { db, query: "INSERT INTO settings (key, value) VALUES ($1, 'tak')", values: [key] });
    assert.equal((await first.invoke("sql.load", { db })).ok, true);
    assert.equal((await save("before-second")).ok, true);

    // Only the program holds the lock: WebKit's processes must not keep it after it ends.
    const lockFile = join(first.configHome, "com.stillwren.client", "stillwren.db.lock");
    const [hostPid, ...helpers] = processTree(first.pid());
    assert.equal(holdsFile(hostPid, lockFile), true, "the program holds the lock file");
    assert.ok(helpers.length > 0, "WebKit's processes");
    for (const pid of helpers) assert.equal(holdsFile(pid, lockFile), false, `process ${pid} holds the lock file`);

    // The second copy shows why in a dialog and ends when it is closed.
    let dialogSeen = false;
    const second = await launch({
      on: first,
      env: noBus,
      whileRunning: async (child) => {
        try {
          const dialog = await until(() => shownWindows("stillwren jest już otwarty")[0], "the refusal dialog", 15_000);
          dialogSeen = true;
          xdotool("windowfocus", "--sync", dialog);
          xdotool("key", "--clearmodifiers", "Escape");
        } catch {
          child.kill("SIGKILL");
        }
      },
    });
    assert.equal(second.code, 1, `the second copy ended with ${second.code ?? second.signal}: ${second.output}`);
    assert.equal(dialogSeen, true);
    assert.match(second.output, /stillwren: Dziennik .*stillwren\.db jest już otwarty w innym oknie programu stillwren\./);

    assert.equal((await save("after-second")).ok, true);
    const rows = await first.invoke("sql.select", { db, query: "SELECT key FROM settings WHERE key LIKE '%-second' ORDER BY key" });
    assert.deepEqual(rows, { ok: true, result: [{ key: "after-second" }, { key: "before-second" }] });
  } finally {
    await first.stop();
  }
});
