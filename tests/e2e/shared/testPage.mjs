// Small test pages built with the app's own build settings from sources the test writes, into
// the build folder so that nothing of them reaches dist/.
import { mkdirSync, writeFileSync } from "node:fs";
import { isAbsolute, relative, resolve } from "node:path";
import { build, loadConfigFromFile, mergeConfig } from "vite";
import { buildFolder, inBuild, repo } from "./build.mjs";

/**
 * Writes `files` (name → text) to <build>/<name>-src and builds them into <build>/<name>, whose
 * path it answers. The sources import the page's modules as "../../<folder>/…", as from a folder
 * two below the repository; those imports are pointed at the repository wherever the build
 * folder lies in it. `configure(config, source)` may change the merged config before the build.
 */
export async function buildTestPage(name, files, configure = (config) => config) {
  const inRepo = relative(repo, buildFolder);
  // Bare imports (preact) resolve from the sources' folder, so it must be in the repository.
  if (inRepo.startsWith("..") || isAbsolute(inRepo)) {
    throw new Error(`the build folder ${buildFolder} must lie inside the repository for the test pages`);
  }
  const source = inBuild(`${name}-src`);
  const out = inBuild(name);
  const up = relative(source, repo);
  mkdirSync(source, { recursive: true });
  for (const [file, text] of Object.entries(files))
    writeFileSync(resolve(source, file), text.replaceAll('"../../', `"${up}/`));
  const app = await loadConfigFromFile({ command: "build", mode: "production" }, resolve(repo, "vite.config.ts"));
  if (!app) throw new Error("the app's vite.config.ts is missing");
  const config = mergeConfig(app.config, {
    configFile: false,
    root: source,
    publicDir: false,
    logLevel: "error",
    build: { outDir: out, emptyOutDir: true },
  });
  await build(configure(config, source));
  return out;
}
