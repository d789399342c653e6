// Debian's Chromium driven by playwright-core; nothing downloads a browser of its own.
import { chromium } from "playwright-core";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

const options = {
  executablePath: "/usr/bin/chromium",
  headless: true,
  args: [
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
};

/** A browser whose contexts keep their storage in memory; `extraArgs` add to the usual switches. */
export function launch(extraArgs = []) {
  return chromium.launch({ ...options, args: [...options.args, ...extraArgs] });
}

/** A browser on a fresh user-data folder, so its origin-private files really go to disk. */
export async function launchWithFreshProfile() {
  const profile = await mkdtemp(join(tmpdir(), "stillwren-chromium-"));
  const context = await chromium.launchPersistentContext(profile, options);
  return {
    context,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}
