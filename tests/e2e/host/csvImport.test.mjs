// The CSV import in the real host: a file handed to the export card's file input, imported
// through the host's bridge and SQL service in one statement, exported again through the save
// dialog byte for byte; and ten years in one import, within the host's limits on a statement.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { answerSaveDialog, cards, click, injectCards, until } from "./cards.mjs";
import { startHost } from "./webdriver.mjs";
import { expectedCsv } from "../fixtures/seedExport.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";
const HEADER = "data;nastrój (1-5);lęk (1-5);sen (h);lek doraźny;trening;spacer;notatka;własne tagi";

let host;
let folder;

before(async () => {
  host = await startHost();
  folder = mkdtempSync(join(tmpdir(), "stillwren-import-"));
  await injectCards(host);
  await cards(host, "mount");
});
after(async () => {
  await host?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const text = (selector) =>
  host.script(`return document.querySelector("#e2e-cards ${selector}")?.textContent ?? null`);
const entryCount = async () =>
  (await cards(host, "select", "SELECT COUNT(*) AS n FROM day_entries WHERE deleted_at IS NULL", []))[0].n;

/** Hands `bytes` to the card's file input as a file the user chose. */
async function chooseFile(name, bytes) {
  const path = join(folder, name);
  writeFileSync(path, bytes);
  const input = await host.call("POST", `${host.session}/element`, {
    using: "css selector",
    value: "#e2e-cards input[type=file]",
  });
  await host.call("POST", `${host.session}/element/${input[ELEMENT]}/value`, { text: path });
}

test("an exported file goes in through the host's journal and exports again to the same bytes", async () => {
  await chooseFile("stillwren.csv", expectedCsv);
  await until(async () => (await text(".csv-import__summary")) === "Do dodania: 8, pominięte: 0", "the counts");
  assert.equal(await entryCount(), 0);
  await click(host, "//button[normalize-space()='Importuj']");
  await until(async () => (await text(".csv-import [role=status]")) === "Zaimportowano 8 wpisów.", "the import");
  assert.equal(await entryCount(), 8);

  const path = join(folder, "ponownie.csv");
  await click(host, "//button[normalize-space()='Eksportuj CSV']");
  await answerSaveDialog(path);
  await until(async () => (await text(".export-card > [role=status]")) === "Zapisano plik CSV.", "the saved message");
  const written = readFileSync(path);
  assert.ok(written.equals(expectedCsv), `the export differs from the imported file:\n${written.toString("utf8")}`);
});

test("ten years of entries go in with one import", async () => {
  const lines = [HEADER];
  const day = new Date(Date.UTC(1990, 0, 1));
  for (let i = 0; i < 3650; ++i) {
    const note = i % 3 === 0 ? `"Dzień ${i}; ""dobry""\r\nwieczorem spacer"` : `Dzień ${i}`;
    lines.push(`${day.toISOString().slice(0, 10)};${1 + (i % 5)};3;7,5;nie;tak;nie;${note};joga, basen`);
    day.setUTCDate(day.getUTCDate() + 1);
  }
  const before = await entryCount();
  await chooseFile("dziesiec-lat.csv", "\uFEFF" + lines.map((line) => `${line}\r\n`).join(""));
  await until(async () => (await text(".csv-import__summary")) === "Do dodania: 3650, pominięte: 0", "the counts");
  await click(host, "//button[normalize-space()='Importuj']");
  await until(async () => (await text(".csv-import [role=status]")) === "Zaimportowano 3650 wpisów.", "the import", 60000);
  assert.equal(await entryCount(), before + 3650);
});
