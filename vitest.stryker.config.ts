import { defineConfig } from "vitest/config";
import base from "./vitest.config";

// Mutation runs load the machine fully; a slow test there is not a failing one. Only the rule
// modules' own tests run: a rule should be held by them, and the screens' tests are slow.
export default defineConfig({
  ...base,
  test: {
    ...base.test,
    include: ["{store,checkin,thoughts,messages,account,shell}/**/*.test.ts"],
    testTimeout: 30_000,
  },
});
