import { defineConfig, type Rolldown } from "vite";
import preact from "@preact/preset-vite";
import { interSubset } from "./tools/fontSubset";
import { backendKeyProblem } from "./tools/backendKey";
import { fileURLToPath } from "node:url";

const here = (p: string) => fileURLToPath(new URL(p, import.meta.url));

// The journal back-ends are loaded on demand; their chunks carry short role names.
const backendChunks = new Map([
  [here("./store/webDb.ts"), "web"],
  [here("./store/hostDb.ts"), "host"],
]);

// Build-time settings: the backend project's base URL and publishable key, from the
// environment of the build; empty means a page without an account backend.
const buildSetting = (name: string) => JSON.stringify((process.env[name] ?? "").trim());

const keyProblem = backendKeyProblem((process.env.STILLWREN_BACKEND_KEY ?? "").trim());
if (keyProblem) throw new Error(keyProblem);

function chunkFileNames(chunk: Rolldown.PreRenderedChunk): string {
  const id = chunk.facadeModuleId;
  const name = id
    ? (backendChunks.get(id) ?? (id.includes("/@supabase/supabase-js/") ? "account" : undefined))
    : undefined;
  return `assets/${name ?? "[name]"}-[hash].js`;
}

// The page document lives with the shell; everything else is imported from the
// subsystem folders beside it.
export default defineConfig({
  root: here("./shell"),
  publicDir: here("./assets/public"),
  plugins: [preact(), interSubset()],
  build: {
    outDir: here("./dist"),
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
    rolldownOptions: { output: { chunkFileNames } },
  },
  define: {
    "import.meta.env.STILLWREN_BACKEND_URL": buildSetting("STILLWREN_BACKEND_URL"),
    "import.meta.env.STILLWREN_BACKEND_KEY": buildSetting("STILLWREN_BACKEND_KEY"),
  },
  worker: { format: "es" },
  // Pre-bundling would move the SQLite module away from its .wasm and proxy files.
  optimizeDeps: { exclude: ["@sqlite.org/sqlite-wasm"] },
  server: { port: 1420, strictPort: true },
});
