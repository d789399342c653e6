// The CSV export in the real host: the export card, the GTK save dialog answered with xdotool,
// and the written file compared byte for byte with the fixture.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { answerSaveDialog, cancelSaveDialog, cards, CSV_DIALOG, injectCards } from "./cards.mjs";
import { homeWithDocuments, until } from "./helpers.mjs";
import { startHost } from "./webdriver.mjs";
import { expectedCsv, seedExportFixture } from "../fixtures/seedExport.mjs";

const expected = expectedCsv;

let host;
let folder;

let home;

before(async () => {
  // The user's documents folder, named as the desktop names it.
  home = homeWithDocuments("stillwren-export-home-");
  host = await startHost({ configHome: home });
  folder = mkdtempSync(join(tmpdir(), "stillwren-export-"));
  await injectCards(host);
  await seedExportFixture({
    saveEntry: (day, input) => cards(host, "saveEntry", day, input),
    execute: (sql, params) => cards(host, "execute", sql, params),
  });
  await cards(host, "mount");
});
after(async () => {
  await host?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
  if (home) rmSync(home, { recursive: true, force: true });
});

const message = () => host.textOf("#e2e-cards .export-card [role=status]");

test("the export card saves the file where the save dialog says, byte for byte as the fixture", async () => {
  const path = join(folder, "dla-lekarza.csv");
  await host.click("//button[normalize-space()='Eksportuj CSV']");
  // The export's own dialog, by its title.
  await answerSaveDialog(path, { title: CSV_DIALOG });
  await until(async () => (await message()) === "Zapisano plik CSV.", "the saved message");
  const written = readFileSync(path);
  assert.ok(written.equals(expected), `the file differs from the fixture:\n${written.toString("utf8")}`);
  assert.deepEqual(readdirSync(folder), ["dla-lekarza.csv"]);
});

test("a cancelled dialog writes nothing and answers false", async () => {
  const before = readdirSync(folder);
  const exporting = cards(host, "exportEntriesCsv");
  await cancelSaveDialog({ title: CSV_DIALOG });
  assert.equal(await exporting, false);
  assert.deepEqual(readdirSync(folder), before);
});

test("the dialog suggests stillwren- and the local day as the file name", async () => {
  // Typing the folder before the suggested name saves under that name.
  const today = await host.today();
  const exporting = cards(host, "exportEntriesCsv");
  await answerSaveDialog(`${folder}/`, { keepName: true });
  assert.equal(await exporting, true);
  const path = join(folder, `stillwren-${today}.csv`);
  assert.ok(existsSync(path), readdirSync(folder).join(", "));
  assert.ok(readFileSync(path).equals(expected));

  // The path was granted for one write, which the export used.
  const again = await host.invoke("fs.write_text_file", { path, contents: "x" });
  assert.equal(again.ok, false);
  assert.ok(readFileSync(path).equals(expected));
});

test("the host refuses a path that its dialog did not return", async () => {
  const reply = await host.invoke("fs.write_text_file", { path: join(folder, "inna.csv"), contents: "x" });
  assert.equal(reply.ok, false);
  assert.equal(existsSync(join(folder, "inna.csv")), false);
});

test("the dialog opens in the user's documents folder: a bare name saves there", async () => {
  const exporting = cards(host, "exportEntriesCsv");
  await answerSaveDialog("w-dokumentach.csv");
  assert.equal(await exporting, true);
  const path = join(home, "Dokumenty", "w-dokumentach.csv");
  assert.ok(existsSync(path), readdirSync(join(home, "Dokumenty")).join(", "));
  assert.ok(readFileSync(path).equals(expected));
});
