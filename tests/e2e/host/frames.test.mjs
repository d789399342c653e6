// Only the top frame of the main window may call the host. Child frames the page makes —
// about:blank, srcdoc and a sandboxed (origin "null") one — find no channel of their own, and
// the sandboxed one cannot reach its parent's; none of their attempts writes a row.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startHost } from "./webdriver.mjs";

const db = "sqlite:stillwren.db";
let host;

before(async () => {
  host = await startHost();
  await host.invoke("sql.load", { db });
});
after(async () => host?.stop());

const frames = [
  ["about:blank", ""],
  ["srcdoc", `frame.srcdoc = "<p>dziecko</p>";`],
  ["sandboxed srcdoc", `frame.setAttribute("sandbox", "allow-scripts"); frame.srcdoc = "<p>dziecko</p>";`],
];

// Run inside a child frame: every way it could try to write a row, and what became of each.
const attempts = `const done = arguments[arguments.length - 1];
  const key = arguments[0];
  const request = JSON.stringify({ command: "sql.execute", args: { db: "${db}",
    query: "INSERT INTO settings (key, value) VALUES ($1, 'z ramki')", values: [key] } });
  const outcomes = {};
  const settle = (name, promise) =>
    Promise.resolve().then(promise).then(
      (value) => { outcomes[name] = "answered " + String(value).slice(0, 80); },
      (e) => { outcomes[name] = "refused " + String(e && e.name || e); });
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.stillwren;
  outcomes.ownHandler = typeof handler;
  outcomes.ownInvoke = typeof window.stillwrenHost;
  const steps = [];
  if (handler) {
    steps.push(settle("postPlain", () => handler.postMessage(request)));
    steps.push(settle("postAddressed", () => handler.postMessage("stillwren://localhost/index.html\\n" + request)));
  }
  steps.push(settle("ownDocumentEvent", () => {
    const answered = !document.dispatchEvent(new CustomEvent("stillwren:request", { detail: "1\\n" + request, cancelable: true }));
    return answered ? "taken" : "nobody listened";
  }));
  if (window.top !== window && self.origin === "null")
    steps.push(settle("parentReach", () => parent.stillwrenHost.invoke("sql.execute", JSON.parse(request).args)));
  Promise.all(steps).then(() => setTimeout(() => done(outcomes), 300));`;

test("child frames have no channel to the host and write nothing", async () => {
  for (const [, source] of frames)
    await host.script(`const frame = document.createElement("iframe"); ${source} document.body.append(frame);`);
  await new Promise((r) => setTimeout(r, 500));

  for (const [index, [name]] of frames.entries()) {
    await host.call("POST", `${host.session}/frame`, { id: index });
    const outcomes = await host.call("POST", `${host.session}/execute/async`, {
      script: attempts,
      args: [`frame-${index}`],
    });
    await host.call("POST", `${host.session}/frame`, { id: null });

    assert.equal(outcomes.ownHandler, "undefined", `${name}: ${JSON.stringify(outcomes)}`);
    assert.equal(outcomes.ownInvoke, "undefined", `${name}: ${JSON.stringify(outcomes)}`);
    assert.equal(outcomes.ownDocumentEvent, "answered nobody listened", `${name}: ${JSON.stringify(outcomes)}`);
    if (name.startsWith("sandboxed")) assert.match(outcomes.parentReach, /^refused SecurityError/, name);
  }

  const rows = await host.invoke("sql.select", { db, query: "SELECT key FROM settings WHERE key LIKE 'frame-%'" });
  assert.deepEqual(rows, { ok: true, result: [] });
});

test("the top frame still calls the host, with its own address", async () => {
  const written = await host.invoke("sql.execute", {
    db,
    query: "INSERT INTO settings (key, value) VALUES ($1, $2)",
    values: ["top-frame", "tak"],
  });
  assert.equal(written.ok, true, JSON.stringify(written));
  const rows = await host.invoke("sql.select", { db, query: "SELECT value FROM settings WHERE key = 'top-frame'" });
  assert.deepEqual(rows, { ok: true, result: [{ value: "tak" }] });
});
