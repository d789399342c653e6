// The program's options work without a display: --version and --help answer and end, anything
// else prints the usage and ends with status 2 before a window is tried.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { binary } from "./webdriver.mjs";

function run(...args) {
  return runIn({}, ...args);
}

function runIn(locale, ...args) {
  const env = { ...process.env, ...locale };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  return spawnSync(binary, args, { env, encoding: "utf8", timeout: 20000 });
}

/** The bytes of an answer as text, failing on anything that is not UTF-8. */
function runBytes(locale, ...args) {
  const env = { ...process.env, ...locale };
  for (const name of ["DISPLAY", "WAYLAND_DISPLAY", "LANG", "LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANGUAGE"])
    if (!(name in locale)) delete env[name];
  const result = spawnSync(binary, args, { env, timeout: 20000 });
  const decode = (bytes) => new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  return { status: result.status, stdout: decode(result.stdout), stderr: decode(result.stderr) };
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

// The machine need not have the Polish locale: the text must come out right either way.
const locales = [
  ["Polish", { LANG: "pl_PL.UTF-8" }],
  ["Polish through LC_ALL", { LANG: "C", LC_ALL: "pl_PL.UTF-8" }],
  ["C.UTF-8", { LANG: "C.UTF-8" }],
  ["plain C", { LANG: "C" }],
  ["none set", {}],
];

test("the help is in Polish, in UTF-8, under every locale", () => {
  for (const [name, locale] of locales) {
    const help = runBytes(locale, "--help");
    assert.equal(help.status, 0, `${name}: ${help.stderr}`);
    assert.ok(help.stdout.includes("Prywatny dziennik: codzienny wpis, odłożone myśli i wiadomości."), `${name}: ${help.stdout}`);
    assert.match(help.stdout, /^Użycie:\n {2}stillwren \[OPCJA…\]\n/, name);
    assert.match(help.stdout, /-h, --help +Wypisz tę pomoc\n/, name);
    assert.match(help.stdout, /--version +Wypisz wersję programu\n/, name);
    assert.doesNotMatch(help.stdout, /Usage|Options|\?/, name);
  }
});

test("an unknown option is named in Polish, in UTF-8, under every locale", () => {
  for (const [name, locale] of locales) {
    for (const [args, said] of [
      [["--zażółć"], "nieznana opcja: --zażółć"],
      [["plik.txt"], "nieznany argument: plik.txt"],
      [["--version", "-x"], "nieznana opcja: -x"],
    ]) {
      const result = runBytes(locale, ...args);
      assert.equal(result.status, 2, `${name} ${args}`);
      assert.ok(result.stderr.startsWith(`stillwren: ${said}\n\nUżycie:`), `${name} ${args}: ${result.stderr}`);
      assert.equal(result.stdout, "", `${name} ${args}`);
    }
  }
});
