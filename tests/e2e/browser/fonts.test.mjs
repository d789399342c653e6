// The page's Inter faces in the built page: the preloaded subset covers every character of the
// page's texts and of Polish writing, Chromium draws them in Inter with no other font, and a
// plain browser loads neither the host back-end nor a font file it does not need.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { servedPage } from "./fixture.mjs";
import { passGate } from "./helpers.mjs";

const DIST = "dist";
const POLISH = "ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ „cytat” – … · 0123456789 Zażółć gęślą jaźń!";

/** The code points a font file maps, read by fontTools. */
function cmapOf(path) {
  const out = execFileSync(
    "/usr/bin/python3",
    [
      "-c",
      "import sys\nfrom fontTools.ttLib import TTFont\nprint(' '.join(str(c) for c in TTFont(sys.argv[1]).getBestCmap()))",
      path,
    ],
    { encoding: "utf8" },
  );
  return new Set(out.trim().split(/\s+/).map(Number));
}

const html = () => readFileSync(`${DIST}/index.html`, "utf8");
const preloaded = () => [...html().matchAll(/<link rel="preload" href="\/([^"]+\.woff2)" as="font"/g)].map((m) => m[1]);

test("the preloaded faces hold every character of the page's texts that Inter has, and all of Polish", () => {
  const fonts = preloaded();
  assert.equal(fonts.length, 2, `two preloaded faces: ${fonts}`);
  const subset = new Set(fonts.flatMap((f) => [...cmapOf(`${DIST}/${f}`)]));
  const inter = new Set(
    readdirSync("node_modules/@fontsource-variable/inter/files")
      .filter((f) => f.endsWith("-wght-normal.woff2"))
      .flatMap((f) => [...cmapOf(`node_modules/@fontsource-variable/inter/files/${f}`)]),
  );
  // What the page runs and shows: every chunk but the database worker's, and the document.
  const texts = readdirSync(`${DIST}/assets`)
    .filter((f) => f.endsWith(".js") && !/^sqlite/.test(f))
    .map((f) => readFileSync(`${DIST}/assets/${f}`, "utf8"));
  texts.push(html(), POLISH);
  const missing = new Set();
  for (const text of texts) {
    for (const c of text) {
      // Format and control characters are never drawn (the CSV's byte order mark among them).
      if (/[\p{Cf}\p{Cc}]/u.test(c)) continue;
      const p = c.codePointAt(0);
      if (inter.has(p) && !subset.has(p)) missing.add(`${c} U+${p.toString(16)}`);
    }
  }
  assert.deepEqual([...missing], []);
  for (const c of POLISH) assert.ok(subset.has(c.codePointAt(0)), `${c} is in the subset`);
});

const site = servedPage(DIST);

test("Chromium draws Polish text and the screens in Inter alone, from the preloaded files only", async () => {
  const context = await site.browser.newContext({ locale: "pl-PL" });
  const requests = [];
  context.on("request", (r) => requests.push(new URL(r.url()).pathname));
  const page = await context.newPage();
  try {
    await page.goto(`${site.origin}/#dzis`);
    await passGate(page);
    await page.getByRole("radiogroup", { name: "Nastrój" }).waitFor();
    await page.evaluate((text) => {
      const sample = document.createElement("p");
      sample.id = "polish-sample";
      sample.textContent = text;
      document.querySelector("main").prepend(sample);
    }, POLISH);
    await page.evaluate(() => document.fonts.ready);

    const cdp = await context.newCDPSession(page);
    await cdp.send("DOM.enable");
    await cdp.send("CSS.enable");
    const { root } = await cdp.send("DOM.getDocument", { depth: -1 });
    for (const selector of ["#polish-sample", "h1", "main"]) {
      const { nodeIds } = await cdp.send("DOM.querySelectorAll", { nodeId: root.nodeId, selector });
      assert.ok(nodeIds.length > 0, selector);
      for (const nodeId of nodeIds.slice(0, 1)) {
        // Text lies in the node's text children; the call reports the fonts used for them.
        const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", {
          nodeId: firstTextNode(root, nodeId) ?? nodeId,
        });
        // The page's own files report the face's inner name; a fallback would be a system font.
        assert.ok(
          fonts.length > 0 && fonts.every((f) => f.isCustomFont && f.familyName === "Inter"),
          `${selector} is drawn in ${JSON.stringify(fonts)}`,
        );
      }
    }
    const fontFiles = requests.filter((p) => p.endsWith(".woff2")).map((p) => p.slice(1));
    assert.deepEqual(fontFiles.sort(), preloaded().sort());
    assert.ok(
      requests.some((p) => /\/assets\/web-.*\.js$/.test(p)),
      "the web back-end is loaded",
    );
    assert.ok(
      !requests.some((p) => /\/assets\/host-.*\.js$/.test(p)),
      "the host back-end is never loaded in a browser",
    );
  } finally {
    await context.close();
  }
});

function firstTextNode(root, nodeId) {
  const find = (node) => {
    if (node.nodeId === nodeId) return node;
    for (const child of node.children ?? []) {
      const hit = find(child);
      if (hit) return hit;
    }
    return null;
  };
  const node = find(root);
  const text = (function first(n) {
    if (!n) return null;
    if (n.nodeType === 3 && n.nodeValue.trim()) return n;
    for (const child of n.children ?? []) {
      const hit = first(child);
      if (hit) return hit;
    }
    return null;
  })(node);
  return text?.parentId ?? null;
}
