// The CSV export in Chromium: the real export card on the browser journal, its download compared
// byte for byte with the fixture that holds every quoting rule.
import { test } from "node:test";
import assert from "node:assert/strict";
import { buildCardsPage } from "./cardsPage.mjs";
import { servedPage } from "./fixture.mjs";
import { download } from "./helpers.mjs";
import { expectedCsv, seedExportFixture } from "../fixtures/seedExport.mjs";

const expected = expectedCsv;
const HEADER_ONLY = Buffer.from(
  "\uFEFFdata;nastrój (1-5);lęk (1-5);sen (h);lek doraźny;trening;spacer;notatka;własne tagi\r\n",
  "utf8",
);
// Midday of 10 March 2025 in Warsaw.
const TODAY = new Date("2025-03-10T11:00:00.000Z");

const site = servedPage(() => buildCardsPage("e2e-export"));

async function openPage() {
  const context = await site.browser.newContext({
    acceptDownloads: true,
    timezoneId: "Europe/Warsaw",
    locale: "pl-PL",
  });
  const page = await context.newPage();
  await page.clock.setFixedTime(TODAY);
  await page.goto(`${site.origin}/`);
  await page.waitForFunction(() => document.body.dataset.ready === "true");
  return { context, page };
}

async function exportOnce(page) {
  const file = await download(page, () => page.getByRole("button", { name: "Eksportuj CSV" }).click());
  await page.getByRole("status").filter({ hasText: "Zapisano plik CSV." }).waitFor();
  return file;
}

test("the export card hands over every live entry as the fixture's bytes, named after today", async () => {
  const { context, page } = await openPage();
  try {
    await seedExportFixture({
      saveEntry: (day, input) => page.evaluate(([day, input]) => window.cards.saveEntry(day, input), [day, input]),
      execute: (sql, params) => page.evaluate(([sql, params]) => window.cards.execute(sql, params), [sql, params]),
    });
    await page.evaluate(() => window.cards.mount());

    const first = await exportOnce(page);
    assert.equal(first.name, "stillwren-2025-03-10.csv");
    assert.ok(first.bytes.equals(expected), `the download differs from the fixture:\n${first.bytes.toString("utf8")}`);

    // A second export the same day: same name, same bytes.
    const second = await exportOnce(page);
    assert.equal(second.name, "stillwren-2025-03-10.csv");
    assert.ok(second.bytes.equals(expected));
  } finally {
    await context.close();
  }
});

test("with no entries the file holds the byte order mark and the header line only", async () => {
  const { context, page } = await openPage();
  try {
    await page.evaluate(() => window.cards.mount());
    const { bytes } = await exportOnce(page);
    assert.ok(bytes.equals(HEADER_ONLY), bytes.toString("utf8"));
  } finally {
    await context.close();
  }
});
