// The fonts the page uses inside the real host: the preloaded Inter subsets draw Polish text,
// and none of the fallback script files is needed for it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { passGate, until } from "./helpers.mjs";
import { startHost } from "./webdriver.mjs";

let host;

before(async () => {
  host = await startHost();
});
after(async () => host?.stop());

test("Polish text and the screen use the two preloaded Inter subsets and no fallback face", async () => {
  await host.script(`location.hash = "#dzis"`);
  await passGate(host);
  await until(() => host.script(`return document.querySelector('[role="radiogroup"]') !== null`), "the form");
  await host.script(`
    const sample = document.createElement("p");
    sample.textContent = "ąćęłńóśźż ĄĆĘŁŃÓŚŹŻ „cytat” – … ·";
    document.querySelector("main").prepend(sample);`);
  await until(() => host.script(`return document.fonts.status === "loaded"`), "the fonts");
  const faces = await host.script(
    `return [...document.fonts].map((f) => ({ family: f.family, status: f.status, range: f.unicodeRange }))`,
  );
  const inter = faces.filter((f) => /Inter Variable/.test(f.family));
  assert.equal(inter.length, 9, JSON.stringify(faces));
  const loaded = inter.filter((f) => f.status === "loaded");
  // The two subsets: Latin with the punctuation, and the Polish letters.
  assert.equal(loaded.length, 2, JSON.stringify(inter));
  assert.ok(loaded.some((f) => /U\+20-7E/i.test(f.range)), JSON.stringify(loaded));
  assert.ok(loaded.some((f) => /U\+104-107/i.test(f.range)), JSON.stringify(loaded));
});
