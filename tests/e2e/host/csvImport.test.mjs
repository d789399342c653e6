// The CSV import in the real host, on the History tab of the page the host carries: a file
// handed to the export card's file input, read in the page's parsing worker, imported through
// the host's bridge and SQL service in pieces within its limits on one value and one message,
// exported again through the save dialog byte for byte.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { answerSaveDialog } from "./cards.mjs";
import { passGate, until } from "./helpers.mjs";
import { startHost } from "./webdriver.mjs";
import { expectedCsv } from "../fixtures/seedExport.mjs";

const DB = "sqlite:stillwren.db";
const HEADER = "data;nastrój (1-5);lęk (1-5);sen (h);lek doraźny;trening;spacer;notatka;własne tagi";

let host;
let folder;

before(async () => {
  host = await startHost();
  folder = mkdtempSync(join(tmpdir(), "stillwren-import-"));
  await passGate(host);
  await host.script(`location.hash = "#dzis"`);
  await until(
    () => host.script(`return [...document.querySelectorAll("button[role=tab]")].some((tab) => tab.textContent.trim() === "Historia")`),
    "the tabs",
  );
  await host.click("//button[@role='tab' and normalize-space()='Historia']");
  await until(() => host.present(".csv-import input[type=file]"), "the import");
  // Every worker the page starts from now on, by its script address.
  await host.script(`
    window.startedWorkers = [];
    const Started = window.Worker;
    window.Worker = class extends Started {
      constructor(url, options) {
        window.startedWorkers.push(String(url));
        super(url, options);
      }
    };`);
});
after(async () => {
  await host?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const status = () => host.textOf(".csv-import [role=status]");
const summary = () => host.textOf(".csv-import__summary");
const parsingWorkers = () => host.script(`return window.startedWorkers.filter((url) => /csvParse/.test(url)).length`);

async function select(query, values = []) {
  const reply = await host.invoke("sql.select", { db: DB, query, values });
  assert.ok(reply.ok, reply.error);
  return reply.result;
}
const entryCount = async () => (await select("SELECT COUNT(*) AS n FROM day_entries WHERE deleted_at IS NULL"))[0].n;

/** Hands `bytes` to the card's file input as a file the user chose. */
async function chooseFile(name, bytes) {
  const path = join(folder, name);
  writeFileSync(path, bytes);
  const input = await host.element(".csv-import input[type=file]");
  await host.call("POST", `${host.session}/element/${input}/value`, { text: path });
}

async function confirmImport() {
  await host.click("//div[@role='group']//button[normalize-space()='Importuj']");
}

/** A file of `count` days from `first`, each line made by `line(day, i)`. */
function csvFile(first, count, line) {
  const lines = [HEADER];
  const day = new Date(`${first}T00:00:00.000Z`);
  for (let i = 0; i < count; ++i) {
    lines.push(line(day.toISOString().slice(0, 10), i));
    day.setUTCDate(day.getUTCDate() + 1);
  }
  return "\uFEFF" + lines.map((line) => `${line}\r\n`).join("");
}

test("an exported file goes in through the host's journal and exports again to the same bytes", async () => {
  const workers = await parsingWorkers();
  await chooseFile("stillwren.csv", expectedCsv);
  await until(async () => (await summary()) === "Do dodania: 8, pominięte: 0", "the counts");
  assert.equal(await parsingWorkers(), workers + 1, "the file was read in the parsing worker");
  assert.equal(await entryCount(), 0);
  await confirmImport();
  await until(async () => (await status()) === "Zaimportowano 8 wpisów.", "the import");
  assert.equal(await entryCount(), 8);

  const path = join(folder, "ponownie.csv");
  await host.click("//button[normalize-space()='Eksportuj CSV']");
  await answerSaveDialog(path);
  await until(async () => (await host.textOf(".export-card > [role=status]")) === "Zapisano plik CSV.", "the saved message");
  const written = readFileSync(path);
  assert.ok(written.equals(expectedCsv), `the export differs from the imported file:\n${written.toString("utf8")}`);
});

test("2,500 entries with 1,900-character notes, over 4 MiB of notes, go in whole", async () => {
  // Polish letters, quotes and a line break in every note, as the note box lets them be typed.
  const noteOf = (i) => `${i} ${"Zażółć gęślą jaźń, \"cytat\"\r\nwieczorem spacer. ".repeat(50)}`.slice(0, 1900);
  const line = (day, i) => `${day};${1 + (i % 5)};${1 + ((i * 2) % 5)};7,5;nie;tak;nie;"${noteOf(i).replaceAll('"', '""')}";joga`;
  const bytes = csvFile("2000-01-01", 2500, line);
  const notes = Array.from({ length: 2500 }, (_, i) => noteOf(i));
  // As one value, the way the import once sent them, the notes alone are more than the host takes.
  const whole = await host.invoke("sql.select", { db: DB, query: "SELECT json_valid($1) AS ok", values: [JSON.stringify(notes)] });
  assert.equal(whole.ok, false);
  assert.match(whole.error, /MiB/);
  const before = await entryCount();

  await chooseFile("dlugie-notatki.csv", bytes);
  await until(async () => (await summary()) === "Do dodania: 2500, pominięte: 0", "the counts", 60000);
  await confirmImport();
  await until(async () => (await status()) === "Zaimportowano 2500 wpisów.", "the import", 120000);
  assert.equal(await entryCount(), before + 2500);

  const stored = await select("SELECT day, note FROM day_entries WHERE day >= '2000-01-01' AND day <= '2006-11-04' ORDER BY day");
  assert.equal(stored.length, 2500);
  for (const i of [0, 1, 1249, 2499]) assert.equal(stored[i].note, notes[i]);
  // The staging table went with the import.
  assert.deepEqual(await select("SELECT name FROM temp.sqlite_master"), []);
});

test("ten years of entries go in with one import", async () => {
  const line = (day, i) => {
    const note = i % 3 === 0 ? `"Dzień ${i}; ""dobry""\r\nwieczorem spacer"` : `Dzień ${i}`;
    return `${day};${1 + (i % 5)};3;7,5;nie;tak;nie;${note};joga, basen`;
  };
  const before = await entryCount();
  await chooseFile("dziesiec-lat.csv", csvFile("1990-01-01", 3650, line));
  await until(async () => (await summary()) === "Do dodania: 3650, pominięte: 0", "the counts", 60000);
  await confirmImport();
  await until(async () => (await status()) === "Zaimportowano 3650 wpisów.", "the import", 120000);
  assert.equal(await entryCount(), before + 3650);
});

test("a file over 32 MB is refused by its size, with the limit, and nothing is read or written", async () => {
  const before = await entryCount();
  const workers = await parsingWorkers();
  const huge = Buffer.alloc(32 * 1024 * 1024 + 1, 0x20);
  expectedCsv.copy(huge);
  await chooseFile("za-duzy.csv", huge);
  await until(
    async () => (await status()) === "Nie zaimportowano pliku. Plik jest za duży (ponad 32 MB).",
    "the refusal",
  );
  assert.equal(await parsingWorkers(), workers, "no worker read the file");
  assert.equal(await entryCount(), before);
});
