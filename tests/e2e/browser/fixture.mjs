// The served page and one Chromium, shared by a test file's tests: started before them, closed after.
import { after, before } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { launch } from "./chromium.mjs";
import { serve } from "./server.mjs";

function site(root) {
  let served;
  return {
    async start(fixture) {
      const folder = typeof root === "function" ? await root() : root;
      assert.ok(existsSync(`${folder}/index.html`), `no built page in ${folder}/: tests/e2e/browser/run builds it`);
      served = await serve(folder);
      fixture.origin = served.origin;
    },
    stop: () => served?.close(),
  };
}

/**
 * Serves `root` (a folder, or an async function giving one once the tests start) for a file
 * whose tests each launch a browser of their own; `origin` is set once the file's `before` has run.
 */
export function servedFolder(root = "dist") {
  const fixture = { origin: "" };
  const folder = site(root);
  before(() => folder.start(fixture));
  after(() => folder.stop());
  return fixture;
}

/**
 * Serves `root` as `servedFolder` does and launches one Chromium for the file's tests.
 * `origin` and `browser` are set once the file's `before` has run.
 */
export function servedPage(root = "dist") {
  const fixture = { origin: "", browser: undefined };
  const folder = site(root);
  before(async () => {
    await folder.start(fixture);
    fixture.browser = await launch();
  });
  // The browser first: the server waits for its open connections when it closes.
  after(async () => {
    await fixture.browser?.close();
    await folder.stop();
  });
  return fixture;
}
