import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The backend suite: each file starts its own PostgreSQL, so files run one at a time.
export default defineConfig({
  root: fileURLToPath(new URL("..", import.meta.url)),
  test: {
    include: ["backend/tests/**/*.test.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 30_000,
    hookTimeout: 180_000,
  },
});
