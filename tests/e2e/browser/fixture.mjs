// The served page and one Chromium, shared by a test file's tests: started before them, closed after.
import { after, before } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startBackend } from "../../../backend/standin/index.mjs";
import { launch } from "./chromium.mjs";
import { serve } from "./server.mjs";

function site(root) {
  let served;
  return {
    async start(fixture) {
      const folder = typeof root === "function" ? await root(fixture) : root;
      assert.ok(existsSync(`${folder}/index.html`), `no built page in ${folder}/: tests/e2e/browser/run builds it`);
      served = await serve(folder);
      fixture.origin = served.origin;
    },
    stop: () => served?.close(),
  };
}

/**
 * Serves `root` (a folder, or an async function of the fixture giving one once the tests start)
 * for a file whose tests each launch a browser of their own; `origin` is set once the file's
 * `before` has run.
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

/**
 * The app's page built for a fresh backend stand-in on a real PostgreSQL, with its address and
 * key as a release is built with its own, served as `servedPage` serves it. `backend` is set
 * once the file's `before` has run, and stopped after the tests unless a test stopped it first
 * and set it to null. `name` tells the temporary page folders apart.
 */
export function servedBackendPage(name) {
  let out;
  // The fixture is handed in: the file's `before` may start before servedPage has returned it.
  const served = servedPage(async (fixture) => {
    fixture.backend = await startBackend({ port: 0 });
    out = mkdtempSync(join(tmpdir(), `stillwren-${name}-page-`));
    execFileSync("npx", ["vite", "build", "--logLevel", "error", "--outDir", out], {
      env: {
        ...process.env,
        STILLWREN_BACKEND_URL: fixture.backend.url,
        STILLWREN_BACKEND_KEY: fixture.backend.publishableKey,
      },
      stdio: ["ignore", "ignore", "inherit"],
    });
    return out;
  });
  after(async () => {
    await served.backend?.stop();
    if (out) rmSync(out, { recursive: true, force: true });
  });
  return served;
}
