// Build step: the Inter faces the page needs, cut down to the characters of Polish text and of
// the page's own texts, preloaded from the page document so the first layout already has them.
// The full script files stay behind as fallback faces for any other character a note may hold.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";

const repo = fileURLToPath(new URL("..", import.meta.url));
const fontFiles = join(repo, "node_modules/@fontsource-variable/inter/files");
const fontCss = join(repo, "node_modules/@fontsource-variable/inter/wght.css");

/** The page's own source folders; their texts are what the page shows. */
const pageFolders = ["account", "checkin", "messages", "shell", "store", "thoughts"];

const range = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => from + i);

/** What Polish text typed by the user needs besides the page's own texts. */
export const baseCodePoints: readonly number[] = [
  ...range(0x20, 0x7e),
  ...[..."\u00a0«»°·×÷§ÓóĄąĆćĘęŁłŃńŚśŹźŻż"].map((c) => c.codePointAt(0)!),
  ...range(0x2010, 0x2027), // dashes, quotes „ ” ‚ ’, bullet, ellipsis
  ...range(0x2030, 0x203a),
  0x20ac,
  0x2122,
];

export interface FontFace {
  /** The fontsource file name without its folder, e.g. "inter-latin-wght-normal.woff2". */
  file: string;
  /** Its unicode-range as a set of code points. */
  codePoints: Set<number>;
}

function parseRanges(text: string): Set<number> {
  const points = new Set<number>();
  for (const part of text.split(",")) {
    const [from, to] = part.trim().replace(/^U\+/i, "").split("-");
    const start = parseInt(from, 16);
    const end = to === undefined ? start : parseInt(to, 16);
    for (let p = start; p <= end; p++) points.add(p);
  }
  return points;
}

/** The seven script faces of the Inter package, as its own style sheet declares them. */
export function interFaces(): FontFace[] {
  const css = readFileSync(fontCss, "utf8");
  const faces: FontFace[] = [];
  for (const block of css.matchAll(/@font-face\s*{([^}]*)}/g)) {
    const file = /url\(\.\/files\/([^)]+)\)/.exec(block[1])?.[1];
    const ranges = /unicode-range:\s*([^;]+);/.exec(block[1])?.[1];
    if (file && ranges) faces.push({ file, codePoints: parseRanges(ranges) });
  }
  if (faces.length === 0) throw new Error(`no Inter faces found in ${fontCss}`);
  return faces;
}

function sourceFiles(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true, recursive: true })
    .filter((e) => e.isFile() && /\.(tsx?|html|css)$/.test(e.name) && !/\.test\./.test(e.name))
    .map((e) => join(e.parentPath, e.name))
    .filter((path) => !path.includes("/testing/"));
}

/** Every character of the page's sources, with the base set. */
export function pageCodePoints(): Set<number> {
  const points = new Set(baseCodePoints);
  for (const folder of pageFolders) {
    for (const file of sourceFiles(join(repo, folder))) {
      for (const c of readFileSync(file, "utf8")) points.add(c.codePointAt(0)!);
    }
  }
  return points;
}

/** Code points as a compact unicode-range: "U+20-7E,U+A0". */
export function unicodeRange(points: Iterable<number>): string {
  const sorted = [...new Set(points)].sort((a, b) => a - b);
  const parts: string[] = [];
  for (let i = 0; i < sorted.length;) {
    let j = i;
    while (j + 1 < sorted.length && sorted[j + 1] === sorted[j] + 1) j++;
    const hex = (p: number) => p.toString(16).toUpperCase();
    parts.push(i === j ? `U+${hex(sorted[i])}` : `U+${hex(sorted[i])}-${hex(sorted[j])}`);
    i = j + 1;
  }
  return parts.join(",");
}

/** The characters a font file maps, read by fontTools. */
function cmapOf(path: string): Set<number> {
  const out = execFileSync(
    "/usr/bin/python3",
    [
      "-c",
      "import sys\nfrom fontTools.ttLib import TTFont\nprint(' '.join(str(c) for c in TTFont(sys.argv[1]).getBestCmap()))",
      path,
    ],
    { encoding: "utf8" },
  );
  return new Set(out.trim().split(/\s+/).filter(Boolean).map(Number));
}

function subset(input: string, points: Iterable<number>, output: string): Buffer {
  execFileSync("pyftsubset", [
    input,
    `--unicodes=${[...points].map((p) => p.toString(16)).join(",")}`,
    // Every feature the face has: kerning, marks, and the tabular figures the page asks for.
    "--layout-features=*",
    "--flavor=woff2",
    `--output-file=${output}`,
  ]);
  return readFileSync(output);
}

interface Planned {
  /** Asset name of a subset face, or of a fallback face. */
  name: string;
  source: Buffer;
  range: string;
  preload: boolean;
}

/** The subset faces first (each the page's characters its script file has), then the fallbacks. */
function planFaces(): Planned[] {
  const faces = interFaces();
  const wanted = pageCodePoints();
  const work = mkdtempSync(join(tmpdir(), "stillwren-fonts-"));
  try {
    const planned: Planned[] = [];
    const covered = new Set<number>();
    // Latin first: it holds the punctuation; latin-ext adds the Polish letters.
    for (const script of ["latin", "latin-ext"]) {
      const face = faces.find((f) => f.file === `inter-${script}-wght-normal.woff2`);
      if (!face) throw new Error(`the Inter package has no ${script} face`);
      const path = join(fontFiles, face.file);
      const cmap = cmapOf(path);
      const points = [...wanted].filter((p) => cmap.has(p) && !covered.has(p));
      if (points.length === 0) continue;
      points.forEach((p) => covered.add(p));
      const source = subset(path, points, join(work, `${script}.woff2`));
      planned.push({ name: `inter-ui-${script}.woff2`, source, range: unicodeRange(points), preload: true });
    }
    for (const face of faces) {
      const rest = [...face.codePoints].filter((p) => !covered.has(p));
      if (rest.length === 0) continue;
      planned.push({
        name: face.file,
        source: readFileSync(join(fontFiles, face.file)),
        range: unicodeRange(rest),
        preload: false,
      });
    }
    return planned;
  } finally {
    rmSync(work, { recursive: true, force: true });
  }
}

const face = (url: string, range: string) =>
  `@font-face{font-family:"Inter Variable";font-style:normal;font-display:swap;font-weight:100 900;` +
  `src:url(${url}) format("woff2-variations");unicode-range:${range}}`;

/** Vite plugin: emits the faces and writes their rules and preloads into the page document. */
export function interSubset(): Plugin {
  let planned: Planned[] = [];
  let serving = false;
  return {
    name: "stillwren:inter-subset",
    configResolved(config) {
      serving = config.command === "serve";
    },
    buildStart() {
      if (serving) return;
      planned = planFaces();
      for (const p of planned) this.emitFile({ type: "asset", name: p.name, source: p.source });
    },
    transformIndexHtml: {
      order: "post",
      handler(_html, ctx) {
        if (!ctx.bundle) {
          // The dev server takes the package's own faces.
          return [{ tag: "link", attrs: { rel: "stylesheet", href: `/@fs${fontCss}` }, injectTo: "head-prepend" }];
        }
        const base = "/";
        const urlOf = (name: string) => {
          const asset = Object.values(ctx.bundle!).find(
            (o) => o.type === "asset" && (o.names?.includes(name) || o.name === name),
          );
          if (!asset) throw new Error(`font ${name} was not emitted`);
          return base + asset.fileName;
        };
        const rules = planned.map((p) => face(urlOf(p.name), p.range)).join("\n");
        return [
          ...planned
            .filter((p) => p.preload)
            .map((p) => ({
              tag: "link",
              attrs: { rel: "preload", href: urlOf(p.name), as: "font", type: "font/woff2", crossorigin: "" },
              injectTo: "head-prepend" as const,
            })),
          { tag: "style", children: rules, injectTo: "head" as const },
        ];
      },
    },
  };
}
