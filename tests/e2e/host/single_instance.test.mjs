// One copy of the program per session: a second start raises the running window and ends
// with status 0, leaving the first window's page as it was.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { binary, startHost } from "./webdriver.mjs";

let host;

// WebDriver hosts are not single-instance unless asked, so parallel sessions do not collide.
before(async () => {
  host = await startHost({ env: { STILLWREN_SINGLE_INSTANCE: "1" } });
});
after(async () => host?.stop());

function xdotool(...args) {
  try {
    return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
  } catch {
    return "";
  }
}
const windowsNamed = (name) =>
  xdotool("search", "--onlyvisible", "--name", `^${name}$`).split("\n").filter(Boolean);

function launch() {
  const child = spawn(binary, [], {
    env: { ...process.env, XDG_CONFIG_HOME: host.configHome, HOME: host.configHome, GTK_A11Y: "none", NO_AT_BRIDGE: "1" },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  child.stdout.on("data", (d) => (output += d));
  child.stderr.on("data", (d) => (output += d));
  return new Promise((done) => {
    const timer = setTimeout(() => child.kill("SIGKILL"), 20000);
    child.once("exit", (code, signal) => {
      clearTimeout(timer);
      done({ code, signal, output });
    });
  });
}

test("a second start raises the running window and exits 0", async () => {
  await host.script(`window.stillwrenMark = "pierwsze okno";`);
  const [main] = windowsNamed("stillwren");
  assert.ok(main, "the main window");
  // Put the focus elsewhere: the account window takes it.
  await host.invoke("open_account", { local: true });
  const [account] = windowsNamed("stillwren · Konto");
  xdotool("windowfocus", "--sync", account);
  assert.notEqual(xdotool("getwindowfocus"), main);

  const second = await launch();
  assert.equal(second.code, 0, `the second start ended with ${second.code ?? second.signal}: ${second.output}`);

  assert.deepEqual(windowsNamed("stillwren"), [main]);
  assert.equal(xdotool("getwindowfocus"), main);
  assert.equal(await host.script("return window.stillwrenMark"), "pierwsze okno");
  assert.equal(await host.url(), "stillwren://localhost/index.html");
});
