// Builds the journal test page with the app's own build settings (worker, wasm, asset names),
// into the build folder's harness/ so that nothing of it reaches dist/. The build folder is
// STILLWREN_BUILD, relative to the repository, as the tests and `make BUILD=…` have it.
import { defineConfig, loadConfigFromFile, mergeConfig } from "vite";
import { resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = (p: string) => fileURLToPath(new URL(p, import.meta.url));

export default defineConfig(async (env) => {
  const app = await loadConfigFromFile(env, here("../../../../vite.config.ts"));
  if (!app) throw new Error("the app's vite.config.ts is missing");
  return mergeConfig(app.config, {
    root: here("."),
    publicDir: false,
    build: {
      outDir: resolve(here("../../../.."), process.env.STILLWREN_BUILD || "build", "harness"),
      emptyOutDir: true,
    },
  });
});
