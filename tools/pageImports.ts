// The page's import rules, checked by a test over its sources:
// - layers import downwards only: store ← shared UI and hooks (shell/ui, shell/hooks) ← features
//   (checkin, thoughts, messages, account) ← the app shell (the rest of shell);
// - a feature unit is a folder with an index.ts; from outside, only that index is imported, and
//   tests (and test helpers) may also use the unit's testing/ folder;
// - no cycle runs between units.
import { readdirSync, readFileSync } from "node:fs";
import { join, posix } from "node:path";

export interface PageFile {
  /** Relative to the repository, with forward slashes. */
  path: string;
  text: string;
}

export const pageFolders = ["store", "shell", "checkin", "thoughts", "messages", "account"] as const;
const featureFolders = ["checkin", "thoughts", "messages", "account"];

const LAYER_NAMES = ["the store", "the shared UI and hooks", "a feature", "the app shell"];

/** Every source file of the page under `root`. */
export function readPageFiles(root: string): PageFile[] {
  const files: PageFile[] = [];
  for (const folder of pageFolders) {
    for (const name of readdirSync(join(root, folder), { recursive: true, encoding: "utf8" })) {
      if (!/\.(ts|tsx|mts|mjs)$/.test(name)) continue;
      const path = posix.join(folder, name.split("\\").join("/"));
      files.push({ path, text: readFileSync(join(root, path), "utf8") });
    }
  }
  return files;
}

// Static and dynamic imports, re-exports, side-effect imports, module mocks and worker URLs.
const SPECIFIER_PATTERNS = [
  /\bfrom\s*["']([^"']+)["']/g,
  /\bimport\s*["']([^"']+)["']/g,
  /\bimport\s*\(\s*["']([^"']+)["']\s*\)/g,
  /\bvi\.(?:mock|doMock|importActual|importMock)\s*(?:<[^>]*>)?\(\s*["']([^"']+)["']/g,
  /\bnew\s+URL\(\s*["']([^"']+)["']\s*,\s*import\.meta\.url/g,
];

/** The module specifiers a source file names, in order of appearance. */
export function importSpecifiers(text: string): string[] {
  const found: { at: number; specifier: string }[] = [];
  for (const pattern of SPECIFIER_PATTERNS) {
    for (const match of text.matchAll(pattern)) found.push({ at: match.index, specifier: match[1] });
  }
  return found.sort((a, b) => a.at - b.at).map((f) => f.specifier);
}

const RESOLVE_ENDINGS = ["", ".ts", ".tsx", ".mts", ".mjs", "/index.ts", "/index.tsx"];

function layerOf(path: string): number | null {
  const top = path.split("/")[0];
  if (top === "store") return 0;
  if (path.startsWith("shell/ui/") || path.startsWith("shell/hooks/")) return 1;
  if (featureFolders.includes(top)) return 2;
  if (top === "shell") return 3;
  return null;
}

const isTestFile = (path: string) => /\.test\.[mc]?[jt]sx?$/.test(path) || path.split("/").includes("testing");

/**
 * Every rule broken by `files`, one line each, naming the importing file and the import.
 * Imports that lead outside the page (packages, assets, test fixtures) are not looked at.
 */
export function importProblems(files: readonly PageFile[]): string[] {
  const paths = new Set(files.map((f) => f.path));
  const unitFolders = [...paths]
    .filter((p) => layerOf(p) === 2 && /\/index\.tsx?$/.test(p))
    .map((p) => posix.dirname(p))
    // The deepest folder wins: messages/reminder is a unit of its own inside messages.
    .sort((a, b) => b.length - a.length);
  const unitOf = (path: string) => unitFolders.find((u) => path.startsWith(`${u}/`)) ?? null;

  const resolve = (from: string, specifier: string): string | null => {
    if (!specifier.startsWith(".")) return null;
    const base = posix.normalize(posix.join(posix.dirname(from), specifier));
    for (const ending of RESOLVE_ENDINGS) if (paths.has(base + ending)) return base + ending;
    return null;
  };

  const problems: string[] = [];
  const edges = new Map<string, Map<string, string>>();
  for (const file of files) {
    const fromLayer = layerOf(file.path);
    if (fromLayer === null) continue;
    const fromUnit = unitOf(file.path);
    if (fromLayer === 2 && fromUnit === null) {
      problems.push(`${file.path} lies in no feature unit (a folder with an index.ts)`);
    }
    for (const specifier of importSpecifiers(file.text)) {
      const target = resolve(file.path, specifier);
      if (target === null) continue;
      const toLayer = layerOf(target);
      if (toLayer === null) continue;
      const at = `${file.path} imports "${specifier}"`;
      if (toLayer > fromLayer) {
        problems.push(`${at}: ${LAYER_NAMES[fromLayer]} must not import ${LAYER_NAMES[toLayer]} (${target})`);
        continue;
      }
      const toUnit = unitOf(target);
      if (toUnit === null || toUnit === fromUnit) continue;
      const inside = target.slice(toUnit.length + 1);
      const allowed = /^index\.tsx?$/.test(inside) || (inside.startsWith("testing/") && isTestFile(file.path));
      if (!allowed) problems.push(`${at}: ${target} is inside ${toUnit}; use ${toUnit}/index.ts`);
      if (fromUnit !== null) {
        const out = edges.get(fromUnit) ?? new Map<string, string>();
        if (!out.has(toUnit)) out.set(toUnit, at);
        edges.set(fromUnit, out);
      }
    }
  }
  return [...problems, ...cycleProblems(edges)];
}

/** One line per cycle found between units, with the import that closes each step. */
function cycleProblems(edges: Map<string, Map<string, string>>): string[] {
  const problems: string[] = [];
  const state = new Map<string, "open" | "done">();
  const trail: string[] = [];
  const visit = (unit: string) => {
    state.set(unit, "open");
    trail.push(unit);
    for (const [next] of edges.get(unit) ?? []) {
      if (state.get(next) === "open") {
        const loop = [...trail.slice(trail.indexOf(next)), next];
        const steps = loop.slice(1).map((to, i) => edges.get(loop[i])!.get(to)!);
        problems.push(`cycle between units ${loop.join(" → ")}: ${steps.join("; ")}`);
      } else if (!state.has(next)) {
        visit(next);
      }
    }
    trail.pop();
    state.set(unit, "done");
  };
  for (const unit of [...edges.keys()].sort()) if (!state.has(unit)) visit(unit);
  return problems;
}
