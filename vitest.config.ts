import { defineConfig } from "vitest/config";
import preact from "@preact/preset-vite";

// The rules of days, midnight and clock changes are tested on Warsaw time, also when a single
// file is run with a bare `npx vitest run`; the test processes inherit it.
process.env.TZ = "Europe/Warsaw";

export default defineConfig({
  plugins: [preact()],
  test: {
    include: ["{store,checkin,thoughts,messages,account,shell,tools}/**/*.test.{ts,tsx}"],
    environment: "node",
    setupFiles: ["store/testing/warsawTime.ts"],
  },
});
