import { defineConfig } from "vite";
import preact from "@preact/preset-vite";
import { fileURLToPath } from "node:url";

const here = (p: string) => fileURLToPath(new URL(p, import.meta.url));

// The page document lives with the shell; everything else is imported from the
// subsystem folders beside it.
export default defineConfig({
  root: here("./shell"),
  publicDir: here("./assets/public"),
  plugins: [preact()],
  build: {
    outDir: here("./dist"),
    emptyOutDir: true,
    target: "es2022",
    assetsInlineLimit: 0,
  },
  worker: { format: "es" },
  server: { port: 1420, strictPort: true },
});
