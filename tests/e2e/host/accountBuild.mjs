// A second copy of the page and the host, built for the local backend stand-in in build-account/.
// The backend address is baked into the host's core, so a run keeps the port and key of the last
// build when it can and the rebuild stays incremental.
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { startBackend } from "../../../backend/standin/index.mjs";

const root = resolve(import.meta.dirname, "../../..");
export const accountBuild = resolve(root, process.env.STILLWREN_ACCOUNT_BUILD ?? "build-account");
const settingsFile = resolve(accountBuild, "backend.json");

function lastSettings() {
  try {
    const { port, publishableKey } = JSON.parse(readFileSync(settingsFile, "utf8"));
    return Number.isInteger(port) && port > 0 && typeof publishableKey === "string" ? { port, publishableKey } : null;
  } catch {
    return null;
  }
}

// Starts the stand-in on the last build's port and key, or on a free port when that one is taken.
export async function startAccountBackend() {
  const last = lastSettings();
  if (last) {
    try {
      return await startBackend(last);
    } catch (error) {
      if (error.code !== "EADDRINUSE") throw error;
    }
  }
  return startBackend({ port: 0 });
}

// Copies only the files that changed, so an unchanged page leaves the host's packed assets alone.
function syncFolder(from, to) {
  const files = (folder) =>
    new Set(
      readdirSync(folder, { recursive: true, withFileTypes: true })
        .filter((entry) => entry.isFile())
        .map((entry) => join(entry.parentPath ?? entry.path, entry.name).slice(folder.length + 1)),
    );
  const fresh = files(from);
  mkdirSync(to, { recursive: true });
  for (const old of files(to)) if (!fresh.has(old)) rmSync(join(to, old));
  for (const file of fresh) {
    const target = join(to, file);
    const content = readFileSync(join(from, file));
    let same = false;
    try {
      same = content.equals(readFileSync(target));
    } catch {
      /* new file */
    }
    if (!same) {
      mkdirSync(dirname(target), { recursive: true });
      copyFileSync(join(from, file), target);
    }
  }
}

// Builds (or brings up to date) the page and the host for `backend`; returns the program's path.
export function buildForBackend(backend) {
  mkdirSync(accountBuild, { recursive: true });
  const dist = resolve(accountBuild, "dist");
  const hostBuild = resolve(accountBuild, "host");
  const env = {
    ...process.env,
    STILLWREN_BACKEND_URL: backend.url,
    STILLWREN_BACKEND_KEY: backend.publishableKey,
    STILLWREN_ACCOUNT_ORIGIN: "",
  };
  const run = (command, args) => execFileSync(command, args, { cwd: root, env, stdio: ["ignore", "ignore", "inherit"] });
  const stage = resolve(accountBuild, "page");
  run("npx", ["vite", "build", "--logLevel", "error", "--outDir", stage, "--emptyOutDir"]);
  syncFolder(stage, dist);
  // Configured every time: the backend address is read from the environment at configure.
  run("cmake", ["-S", "host", "-B", hostBuild, "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DSTILLWREN_TESTS=OFF", `-DSTILLWREN_DIST_DIR=${dist}`]);
  run("cmake", ["--build", hostBuild, "--target", "stillwren", `-j${process.env.JOBS ?? 2}`]);
  writeFileSync(settingsFile, JSON.stringify({ port: Number(new URL(backend.url).port), publishableKey: backend.publishableKey }));
  return resolve(hostBuild, "stillwren");
}
