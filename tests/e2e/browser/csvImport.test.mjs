// The CSV import in Chromium, through the built page: the export fixture chosen in the file
// chooser of the history tab's export card, confirmed, drawn in the chart, and exported again
// byte for byte; and an import too large for one value, read in the parsing worker and stored
// in pieces on the browser's SQLite journal.
import { test } from "node:test";
import assert from "node:assert/strict";
import { servedPage } from "./fixture.mjs";
import { chooseFile as choose, download, passGate } from "./helpers.mjs";
import { expectedCsv } from "../fixtures/seedExport.mjs";

// Midday of 10 March 2025 in Warsaw: the fixture's days are in the last 30.
const TODAY = new Date("2025-03-10T11:00:00.000Z");
const CHART = "Nastrój i lęk w ostatnich 30 dniach, skala 1–5";

const site = servedPage("dist");

async function openHistory(page) {
  await page.goto(`${site.origin}/#dzis`);
  const tab = page.getByRole("tab", { name: "Historia" });
  await passGate(page, tab);
  await tab.click();
  await page.getByRole("button", { name: "Importuj CSV" }).waitFor();
}

const chooseFile = (page, name, buffer) =>
  choose(page, page.getByRole("button", { name: "Importuj CSV" }), { name, mimeType: "text/csv", buffer });

test("an exported file chosen on the history tab is imported whole, drawn, and exports to the same bytes", async () => {
  const context = await site.browser.newContext({
    acceptDownloads: true,
    timezoneId: "Europe/Warsaw",
    locale: "pl-PL",
    viewport: { width: 1080, height: 780 },
  });
  try {
    const page = await context.newPage();
    await page.clock.setFixedTime(TODAY);
    await openHistory(page);
    await page.getByText("Tu pojawi się wykres, gdy dodasz pierwsze wpisy.").waitFor();

    // A malformed file first: refused with its line, nothing asked.
    const broken = Buffer.from(expectedCsv.toString("utf8").replace("2025-03-04;5;1;9;", "2025-03-04;5;1;99;"), "utf8");
    await chooseFile(page, "zepsuty.csv", broken);
    await page
      .getByRole("status")
      .filter({
        hasText: "Nie zaimportowano pliku. Wiersz 5: sen musi być pusty albo liczbą godzin od 0 do 24, a jest „99”.",
      })
      .waitFor();
    assert.equal(await page.getByRole("group", { name: "Import CSV" }).count(), 0);

    await chooseFile(page, "stillwren-2025-03-10.csv", expectedCsv);
    const confirmation = page.getByRole("group", { name: "Import CSV" });
    await confirmation.getByText("Do dodania: 8, pominięte: 0").waitFor();
    await confirmation.getByRole("button", { name: "Importuj" }).click();
    await page.getByRole("status").filter({ hasText: "Zaimportowano 8 wpisów." }).waitFor();

    // The chart reloads with the imported days; the latest is picked.
    await page.getByRole("img", { name: CHART }).waitFor();
    assert.match(await page.locator(".history-day .day-card__head").innerText(), /^Sob\., 8 mar · nastrój 3\/5/);

    const { bytes } = await download(page, () => page.getByRole("button", { name: "Eksportuj CSV" }).click());
    assert.ok(bytes.equals(expectedCsv), `the export differs from the imported file:\n${bytes.toString("utf8")}`);

    // The same file again: every day is already there, so there is nothing to import.
    await chooseFile(page, "stillwren-2025-03-10.csv", expectedCsv);
    await confirmation
      .getByText("Nic do dodania: każdy dzień z pliku ma już taki sam wpis w dzienniku (dni: 8).", { exact: true })
      .waitFor();
    assert.equal(await confirmation.locator("p").count(), 1);
    assert.equal(await confirmation.getByRole("button", { name: "Importuj" }).isDisabled(), true);
    await confirmation.getByRole("button", { name: "Anuluj" }).click();
    assert.equal(await confirmation.count(), 0);
  } finally {
    await context.close();
  }
});

test("2,500 entries with 1,900-character notes are read in the worker and stored whole on the browser journal", async () => {
  const noteOf = (i) => `${i} ${'Zażółć gęślą jaźń, "cytat"\r\nwieczorem spacer. '.repeat(50)}`.slice(0, 1900);
  const lines = ["data;nastrój (1-5);lęk (1-5);sen (h);lek doraźny;trening;spacer;notatka;własne tagi"];
  const day = new Date(Date.UTC(2000, 0, 1));
  for (let i = 0; i < 2500; ++i) {
    lines.push(
      `${day.toISOString().slice(0, 10)};${1 + (i % 5)};3;7,5;nie;tak;nie;"${noteOf(i).replaceAll('"', '""')}";joga`,
    );
    day.setUTCDate(day.getUTCDate() + 1);
  }
  const bytes = Buffer.from("\uFEFF" + lines.map((line) => `${line}\r\n`).join(""), "utf8");
  const context = await site.browser.newContext({ timezoneId: "Europe/Warsaw", locale: "pl-PL" });
  try {
    const page = await context.newPage();
    await page.clock.setFixedTime(TODAY);
    const workers = [];
    page.on("worker", (worker) => workers.push(worker.url()));
    await openHistory(page);

    await chooseFile(page, "dlugie-notatki.csv", bytes);
    const confirmation = page.getByRole("group", { name: "Import CSV" });
    await confirmation.getByText("Do dodania: 2500, pominięte: 0").waitFor({ timeout: 60000 });
    assert.equal(workers.filter((url) => /csvParse/.test(url)).length, 1, `the workers started: ${workers.join(", ")}`);
    await confirmation.getByRole("button", { name: "Importuj" }).click();
    await page.getByRole("status").filter({ hasText: "Zaimportowano 2500 wpisów." }).waitFor({ timeout: 60000 });

    // The same file again: every one of its lines is now in the journal exactly as written.
    await chooseFile(page, "dlugie-notatki.csv", bytes);
    await confirmation
      .getByText("Nic do dodania: każdy dzień z pliku ma już taki sam wpis w dzienniku (dni: 2500).", { exact: true })
      .waitFor({ timeout: 60000 });
  } finally {
    await context.close();
  }
});
