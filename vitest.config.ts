import { defineConfig } from "vitest/config";
import preact from "@preact/preset-vite";

export default defineConfig({
  plugins: [preact()],
  test: {
    include: ["{store,checkin,thoughts,messages,account,shell}/**/*.test.{ts,tsx}"],
    environment: "node",
  },
});
