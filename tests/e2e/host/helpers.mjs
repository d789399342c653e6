// What the host end-to-end tests share beside the WebDriver client: waiting, passing the
// sign-in gate, the X tools that answer the program's own windows, and a home of a desktop user.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { until } from "../shared/wait.mjs";

export { sleep, until } from "../shared/wait.mjs";

/** The page opens on the sign-in gate; goes on to the local journal. */
export async function passGate(host) {
  await until(
    () => host.script(`return document.querySelector("button.gate-guest") !== null || document.querySelector("main") !== null`),
    "the gate or the journal",
  );
  await host.script(`document.querySelector("button.gate-guest")?.click()`);
  await until(() => host.script(`return document.querySelector("main") !== null`), "the journal");
}

export function xdotool(...args) {
  return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
}

/** The X windows titled exactly `name`; with `visible`, only those shown. */
export function windowsNamed(name, { visible = false } = {}) {
  try {
    return xdotool("search", ...(visible ? ["--onlyvisible"] : []), "--name", `^${name}$`).split("\n").filter(Boolean);
  } catch {
    return []; // xdotool exits with 1 when nothing matches
  }
}

/** A fresh home whose documents folder is named as a Polish desktop names it: ~/Dokumenty. */
export function homeWithDocuments(prefix) {
  const home = mkdtempSync(join(tmpdir(), prefix));
  mkdirSync(join(home, "Dokumenty"));
  writeFileSync(join(home, "user-dirs.dirs"), 'XDG_DOCUMENTS_DIR="$HOME/Dokumenty"\n');
  return home;
}
