// The served page and one Chromium, shared by a test file's tests: started before them, closed after.
import { after, before } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { launch } from "./chromium.mjs";
import { serve } from "./server.mjs";

/**
 * Serves `root` (a folder, or an async function giving one once the tests start) and launches
 * Chromium. `origin` and `browser` are set once the file's `before` has run.
 */
export function servedPage(root = "dist") {
  const fixture = { origin: "", browser: undefined };
  let site;
  before(async () => {
    const folder = typeof root === "function" ? await root() : root;
    assert.ok(existsSync(`${folder}/index.html`), `no built page in ${folder}/: run npx vite build first`);
    site = await serve(folder);
    fixture.origin = site.origin;
    fixture.browser = await launch();
  });
  after(async () => {
    await fixture.browser?.close();
    await site?.close();
  });
  return fixture;
}
