// The suites test the build they are given, `make … BUILD=x` (STILLWREN_BUILD=x) or
// STILLWREN_BINARY, and never a build/ that happens to lie beside it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readlinkSync, realpathSync } from "node:fs";
import { resolve } from "node:path";
import { binary, startHost } from "./webdriver.mjs";

const repo = resolve(import.meta.dirname, "../../..");
const given = process.env.STILLWREN_BINARY
  ? resolve(process.env.STILLWREN_BINARY)
  : resolve(repo, process.env.STILLWREN_BUILD || "build", "stillwren");

test("the window under test runs the program of the build folder given", async () => {
  assert.equal(binary, given);
  const host = await startHost();
  try {
    assert.equal(readlinkSync(`/proc/${host.pid()}/exe`), realpathSync(given));
  } finally {
    await host.stop();
  }
});
