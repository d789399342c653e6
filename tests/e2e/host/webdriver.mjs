// A small WebDriver client for WebKitWebDriver driving the real stillwren binary.
import { spawn } from "node:child_process";
import { createServer } from "node:net";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { binary } from "../shared/build.mjs";
import { until } from "../shared/wait.mjs";

export { binary };

function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.on("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

function childrenOf(parent) {
  const pids = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const ppid = Number(/^PPid:\s+(\d+)$/m.exec(readFileSync(`/proc/${entry}/status`, "utf8"))[1]);
      if (ppid === parent) pids.push(Number(entry));
    } catch {
      /* gone */
    }
  }
  return pids;
}

// An element reference in WebDriver's answers.
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// Starts WebKitWebDriver and a session on the host binary with a fresh config folder.
// `env` adds variables for the host (the driver passes its own environment on).
// `program` runs another build of the host (the default is the build folder's stillwren).
export async function startHost({ configHome, env = {}, program = binary } = {}) {
  const home = configHome ?? mkdtempSync(join(tmpdir(), "stillwren-e2e-"));
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    env: { ...process.env, XDG_CONFIG_HOME: home, HOME: home, GTK_A11Y: "none", NO_AT_BRIDGE: "1", ...env },
    stdio: ["ignore", "ignore", "pipe"],
  });
  let driverLog = "";
  driver.stderr.on("data", (d) => (driverLog += d));
  const base = `http://127.0.0.1:${port}`;
  await until(async () => (await fetch(`${base}/status`)).ok, "WebKitWebDriver");

  const call = async (method, path, body) => {
    const response = await fetch(`${base}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await response.json();
    if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}\n${driverLog}`);
    return json.value;
  };

  const created = await call("POST", "/session", {
    capabilities: {
      alwaysMatch: {
        "webkitgtk:browserOptions": { binary: program, args: ["--automation"] },
      },
    },
  });
  const session = `/session/${created.sessionId}`;

  const host = {
    configHome: home,
    // The host process itself (the WebDriver service's child).
    pid: () => childrenOf(driver.pid)[0],
    call,
    session,
    url: () => call("GET", `${session}/url`),
    rect: () => call("GET", `${session}/window/rect`),
    refresh: () => call("POST", `${session}/refresh`, {}),
    script: (source, args = []) => call("POST", `${session}/execute/sync`, { script: source, args }),
    // Runs window.stillwrenHost.invoke in the page; resolves to {ok, result} or {ok:false, error,
    // code}, with the file when the error names one.
    invoke: (command, args) =>
      call("POST", `${session}/execute/async`, {
        script: `const done = arguments[arguments.length - 1];
          window.stillwrenHost.invoke(arguments[0], arguments[1]).then(
            (result) => done({ ok: true, result: result === undefined ? null : result }),
            (e) => done({ ok: false, error: String(e && e.message), code: e && e.code,
                          ...(e && e.file !== undefined ? { file: e.file } : {}) }));`,
        args: [command, args],
      }),
    // Sends raw text on the page's request channel, as a page that bypasses invoke() can;
    // `padding` spaces are added in the page, so a large message need not cross WebDriver.
    postRaw: (text, padding = 0) =>
      call("POST", `${session}/execute/async`, {
        script: `const done = arguments[arguments.length - 1];
          const id = "raw-" + Math.random();
          document.addEventListener("stillwren:reply", function on(event) {
            if (!event.detail.startsWith(id + "\\n")) return;
            document.removeEventListener("stillwren:reply", on);
            done(JSON.parse(event.detail.slice(id.length + 1)));
          });
          const body = arguments[0] + " ".repeat(arguments[1]);
          document.dispatchEvent(new CustomEvent("stillwren:request", { detail: id + "\\n" + body, cancelable: true }));`,
        args: [text, padding],
      }),
    waitForPage: () =>
      until(
        async () => (await host.script("return document.readyState")) === "complete",
        "the page to load",
      ),
    // The first element a selector finds: XPath when it starts with "/" or "(", else CSS.
    element: async (selector) => {
      const using = /^[/(]/.test(selector) ? "xpath" : "css selector";
      return (await call("POST", `${session}/element`, { using, value: selector }))[ELEMENT];
    },
    // A real click, through WebDriver, on the first element the selector finds.
    click: async (selector) => call("POST", `${session}/element/${await host.element(selector)}/click`, {}),
    present: (css) => host.script(`return document.querySelector(arguments[0]) !== null`, [css]),
    // The first match's textContent, or null when nothing matches.
    textOf: (css) => host.script(`return document.querySelector(arguments[0])?.textContent ?? null`, [css]),
    // Sets a field's value as typing would, telling the page by an `event` ("input" or "change").
    fill: (css, value, event = "input") =>
      host.script(
        `const field = document.querySelector(arguments[0]);
         field.value = arguments[1];
         field.dispatchEvent(new Event(arguments[2], { bubbles: true }));`,
        [css, value, event],
      ),
    // The page's local day, YYYY-MM-DD.
    today: () =>
      host.script(
        `const d = new Date(); return d.getFullYear() + "-" + String(d.getMonth() + 1).padStart(2, "0") + "-" + String(d.getDate()).padStart(2, "0");`,
      ),
    async stop() {
      try {
        await call("DELETE", session);
      } catch {
        /* already gone */
      }
      // An account window keeps the host running after its main window closed.
      for (const pid of childrenOf(driver.pid)) {
        try {
          process.kill(pid, "SIGTERM");
        } catch {
          /* gone */
        }
      }
      driver.kill("SIGTERM");
      await new Promise((r) => driver.once("exit", r));
      if (!configHome) rmSync(home, { recursive: true, force: true });
    },
  };
  await host.waitForPage();
  return host;
}
