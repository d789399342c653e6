// The program's options work without a display: --version and --help answer and end, anything
// else prints the usage and ends with status 2 before a window is tried.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { binary } from "./webdriver.mjs";

function run(...args) {
  const env = { ...process.env };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return spawnSync(binary, args, { env, encoding: "utf8", timeout: 20000 });
}

test("--version prints the version and --help the usage, both without a display", () => {
  const version = run("--version");
  assert.equal(version.status, 0, version.stderr);
  assert.equal(version.stdout, "stillwren 0.2.1\n");

  for (const flag of ["--help", "-h"]) {
    const help = run(flag);
    assert.equal(help.status, 0, help.stderr);
    assert.match(help.stdout, /stillwren/);
    assert.match(help.stdout, /--version/);
    assert.doesNotMatch(help.stdout, /--automation/);
  }
});

test("an unknown option or a stray argument prints the usage and exits 2", () => {
  for (const args of [["--nope"], ["-x"], ["plik.txt"]]) {
    const result = run(...args);
    assert.equal(result.status, 2, `${args}: ${result.stderr}`);
    assert.match(result.stderr, /--version/, `${args}`);
    assert.equal(result.stdout, "", `${args}`);
  }
});
