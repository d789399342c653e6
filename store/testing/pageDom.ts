// The page's document (happy-dom) for tests that render. Import this before testing-library
// and the page's modules, which look for `document` when they load; read files by URL before
// it too, as the page's URL class resolves file: URLs against the page.
import { builtinEnvironments } from "vitest/runtime";

// Left in place when the file ends: Preact may still have a frame queued then. A file that runs
// in the happy-dom environment has its document already.
if (typeof document === "undefined") await builtinEnvironments["happy-dom"].setup(globalThis, {});
