// Only the top frame of the main window may call the host. Child frames — about:blank, srcdoc
// and a sandboxed (origin "null") one — find no channel of their own, and the sandboxed one
// cannot reach its parent's; none of their attempts writes a row. The page's policy lets no
// frame load at all, since one of the app's own origin could use its parent's channel.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { sleep } from "./helpers.mjs";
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
  await sleep(500);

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

// The page's policy allows no frames: a frame of the app's own origin could script its parent
// and use the parent's invoke(), so none may load. An about:blank frame keeps its empty first
// document, in which nothing of its own can run.
test("frames of the app's own origin never load, and nothing runs in an empty one", async () => {
  const outcome = await host.call("POST", `${host.session}/execute/async`, {
    script: `const done = arguments[arguments.length - 1];
      const db = arguments[0];
      // What a frame's own script would do if it ran: write a row through the parent's bridge.
      const write = (key) => "<script>parent.stillwrenHost.invoke('sql.execute', { db: '" + db +
        "', query: \\"INSERT INTO settings (key, value) VALUES ('" + key + "', 'z ramki')\\" })</" + "script><p>" + key + "</p>";
      const kinds = {
        "about:blank": () => {},
        srcdoc: (f) => { f.srcdoc = write("framed-srcdoc"); },
        "same-origin sandbox": (f) => { f.setAttribute("sandbox", "allow-scripts allow-same-origin"); f.srcdoc = write("framed-sandbox"); },
        "app page": (f) => { f.src = "stillwren://localhost/index.html"; },
        "app page with a query": (f) => { f.src = "/index.html?framed"; },
      };
      const refused = [];
      document.addEventListener("securitypolicyviolation", (e) => refused.push(e.effectiveDirective + " " + e.blockedURI));
      const frames = {};
      for (const [name, make] of Object.entries(kinds)) {
        const frame = document.createElement("iframe");
        make(frame);
        document.body.append(frame);
        frames[name] = frame;
      }
      // Script put into the empty document from outside does not run either.
      const blank = frames["about:blank"].contentDocument;
      const injected = blank.createElement("script");
      injected.textContent = "parent.stillwrenHost.invoke('sql.execute', { db: '" + db + "', query: \\"INSERT INTO settings (key, value) VALUES ('framed-blank', 'z ramki')\\" })";
      blank.body.append(injected);
      frames["about:blank"].contentWindow.location.href = "javascript:parent.stillwrenHost.invoke('sql.execute', { db: '" + db + "', query: \\"INSERT INTO settings (key, value) VALUES ('framed-js-url', 'z ramki')\\" })";
      setTimeout(() => {
        const seen = {};
        for (const [name, frame] of Object.entries(frames)) {
          const doc = frame.contentDocument;
          const shown = doc && doc.body ? [...doc.body.children].filter((node) => node.localName !== "script") : [];
          seen[name] = { address: frame.contentWindow.location.href, shown: shown.map((node) => node.outerHTML) };
        }
        for (const frame of Object.values(frames)) frame.remove();
        done({ seen, refused });
      }, 1500);`,
    args: [db],
  });
  for (const [name, { address, shown }] of Object.entries(outcome.seen)) {
    assert.equal(address, "about:blank", name);
    assert.deepEqual(shown, [], name);
  }
  for (const source of ["stillwren://localhost/index.html", "stillwren://localhost/index.html?framed"])
    assert.ok(outcome.refused.includes(`frame-src ${source}`), JSON.stringify(outcome.refused));

  const rows = await host.invoke("sql.select", { db, query: "SELECT key FROM settings WHERE key LIKE 'framed-%'" });
  assert.deepEqual(rows, { ok: true, result: [] });
});
