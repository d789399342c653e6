// The page's document for tests that render, set up by importing this module first. The
// test environment stays Node's, so the test's own file: URLs still mean files on disk.
import { builtinEnvironments } from "vitest/runtime";

// Left in place when the file ends: Preact may still have a frame queued then.
await builtinEnvironments["happy-dom"].setup(globalThis, {});
