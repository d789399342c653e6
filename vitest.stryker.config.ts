import { defineConfig, mergeConfig } from "vitest/config";
import base from "./vitest.config";

// Mutation runs load the machine fully; a slow test there is not a failing one.
export default mergeConfig(base, defineConfig({ test: { testTimeout: 30_000 } }));
