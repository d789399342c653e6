// A private PostgreSQL 15 cluster in a temporary folder, reachable only through a unix
// socket in that folder. PostgreSQL refuses to run as root, so as root it runs as the
// system's postgres user.
import { execFile, execFileSync } from "node:child_process";
import { chownSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

const run = promisify(execFile);
const bin = process.env.STILLWREN_PG_BIN ?? "/usr/lib/postgresql/15/bin";
const serverUser = "postgres";

function serverCommand(tool, args) {
  const command = join(bin, tool);
  return process.getuid?.() === 0 ? ["runuser", ["-u", serverUser, "--", command, ...args]] : [command, args];
}

function asServerUser(tool, args) {
  return run(...serverCommand(tool, args));
}

async function owner() {
  const { stdout } = await run("id", ["-u", serverUser]);
  const uid = Number(stdout.trim());
  const { stdout: group } = await run("id", ["-g", serverUser]);
  return { uid, gid: Number(group.trim()) };
}

/** Starts a fresh cluster; `stop()` shuts it down and removes its folder. */
export async function startCluster() {
  // The server user must reach the folder, and a socket path has a short length limit.
  const dir = mkdtempSync(join(process.getuid?.() === 0 ? "/tmp" : tmpdir(), "stillwren-pg-"));
  const data = join(dir, "data");
  try {
    if (process.getuid?.() === 0) {
      const { uid, gid } = await owner();
      chownSync(dir, uid, gid);
    }
    await asServerUser("initdb", [
      "-D",
      data,
      "-U",
      "postgres",
      "-A",
      "trust",
      "-E",
      "UTF8",
      "--no-locale",
      "--no-sync",
    ]);
    await asServerUser("pg_ctl", [
      "-D",
      data,
      "-w",
      "-l",
      join(dir, "server.log"),
      "-o",
      `-c listen_addresses='' -k ${dir} -c fsync=off -c synchronous_commit=off -c full_page_writes=off`,
      "start",
    ]);
  } catch (error) {
    rmSync(dir, { recursive: true, force: true });
    throw error;
  }

  // A test run that ends without stopping the cluster must not leave a server behind.
  const onExit = () => {
    try {
      execFileSync(...serverCommand("pg_ctl", ["-D", data, "-m", "immediate", "stop"]), { stdio: "ignore" });
    } catch {
      // already gone
    }
    rmSync(dir, { recursive: true, force: true });
  };
  process.once("exit", onExit);

  let stopped = false;
  return {
    dir,
    /** Connection settings for node-postgres as the cluster's superuser. */
    admin: { host: dir, user: "postgres", database: "postgres" },
    url: `postgresql:///postgres?host=${encodeURIComponent(dir)}&user=postgres`,
    async stop() {
      if (stopped) return;
      stopped = true;
      process.off("exit", onExit);
      try {
        await asServerUser("pg_ctl", ["-D", data, "-w", "-m", "fast", "stop"]);
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  };
}
