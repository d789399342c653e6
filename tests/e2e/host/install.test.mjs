// `make install` into a staging folder: the program, its desktop entry, the icon in every
// hicolor size and the AppStream metainfo, each valid for the desktop's own checkers.
import { test, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildFolder, repo } from "../shared/build.mjs";

const stage = mkdtempSync(join(tmpdir(), "stillwren-install-"));
after(() => rmSync(stage, { recursive: true, force: true }));

const installed = (path) => join(stage, "usr", path);

test("make install DESTDIR PREFIX puts the program and its desktop files in place", () => {
  // Installs the build under test, not whatever build/ holds.
  execFileSync("make", ["--no-print-directory", "install", `BUILD=${buildFolder}`, `DESTDIR=${stage}`, "PREFIX=/usr"], {
    cwd: repo,
    stdio: ["ignore", "ignore", "inherit"],
  });

  const version = spawnSync(installed("bin/stillwren"), ["--version"], { encoding: "utf8" });
  assert.equal(version.stdout, "stillwren 0.2.1\n");

  const entry = installed("share/applications/com.stillwren.client.desktop");
  execFileSync("desktop-file-validate", [entry]);
  const desktop = readFileSync(entry, "utf8");
  assert.match(desktop, /^Exec=stillwren$/m);
  assert.match(desktop, /^Icon=com\.stillwren\.client$/m);

  execFileSync("appstreamcli", ["validate", "--no-net", installed("share/metainfo/com.stillwren.client.metainfo.xml")]);

  for (const size of [16, 22, 24, 32, 48, 64, 128, 256, 512]) {
    const icon = installed(`share/icons/hicolor/${size}x${size}/apps/com.stillwren.client.png`);
    assert.ok(existsSync(icon), icon);
    const png = readFileSync(icon);
    assert.equal(png.readUInt32BE(16), size, `${icon} width`);
    assert.equal(png.readUInt32BE(20), size, `${icon} height`);
  }
});
