// Where the build lives. `make BUILD=x` exports STILLWREN_BUILD=x, and every script, test and
// benchmark takes the host and its own generated pages from there, never from a fixed build/.
import { resolve } from "node:path";

export const repo = resolve(import.meta.dirname, "../../..");

/** The build folder, from STILLWREN_BUILD (relative to the repository), `build` by default. */
export const buildFolder = resolve(repo, process.env.STILLWREN_BUILD || "build");

/** A path inside the build folder. */
export const inBuild = (...parts) => resolve(buildFolder, ...parts);

/** The host program: STILLWREN_BINARY when given (another build), else the build folder's. */
export const binary = process.env.STILLWREN_BINARY ? resolve(process.env.STILLWREN_BINARY) : inBuild("stillwren");
