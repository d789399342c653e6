// The doctor's report in the built page in Chromium: "Drukuj…" sets the report into the page
// and opens the browser's print dialog; the page printed to a PDF holds the report alone, in
// the figures of the entries made on the Today screen, without the notes unless asked for.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { servedPage } from "./fixture.mjs";
import { passGate, saveToday } from "./helpers.mjs";

const site = servedPage("dist");
const moodGroup = (page) => page.getByRole("radiogroup", { name: "Nastrój" });

async function openToday(page, moment) {
  await page.clock.setFixedTime(new Date(moment));
  if (page.url().startsWith(site.origin)) await page.reload();
  else await page.goto(`${site.origin}/#dzis`);
  await passGate(page, moodGroup(page));
}

/** The page printed as Chromium prints it, read back as text by pdftotext, with its page count. */
async function printedText(page, folder, name) {
  const file = join(folder, `${name}.pdf`);
  writeFileSync(file, await page.pdf({ format: "A4", preferCSSPageSize: true }));
  const text = execFileSync("pdftotext", ["-layout", file, "-"], { encoding: "utf8" });
  const pages = Number(/Pages:\s+(\d+)/.exec(execFileSync("pdfinfo", [file], { encoding: "utf8" }))[1]);
  return { text, pages, file };
}

test("Drukuj… prints the report alone, with its figures, and the notes only when asked for", async () => {
  const context = await site.browser.newContext({
    timezoneId: "Europe/Warsaw",
    viewport: { width: 1080, height: 900 },
  });
  const folder = mkdtempSync(join(tmpdir(), "stillwren-report-"));
  try {
    const page = await context.newPage();
    // Headless Chromium has no print dialog to open; the page's call is counted instead.
    await page.addInitScript(() => {
      window.print = () => {
        window.prints = (window.prints ?? 0) + 1;
      };
    });

    await openToday(page, "2025-03-08T10:00:00+01:00");
    await page.getByPlaceholder("Kilka słów, jeśli chcesz").fill("Notatka tylko dla mnie");
    await saveToday(page, { mood: "4/5 · dobrze", anxiety: "nie było" });
    await openToday(page, "2025-03-10T20:00:00+01:00");
    await saveToday(page, { mood: "2/5 · słabo", anxiety: "był mocny", activities: ["Trening"] });

    await page.getByRole("tab", { name: "Historia" }).click();
    const card = page.locator(".report-card");
    await card.waitFor();
    // A browser saves its PDF from its own print dialog.
    assert.equal(await card.getByRole("button", { name: "Zapisz jako PDF" }).count(), 0);
    await card.scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(process.env.STILLWREN_SHOTS ?? folder, "report-card.png") });

    await card.getByRole("button", { name: "Drukuj…" }).click();
    await page.waitForFunction(() =>
      document.getElementById("report-print")?.textContent.includes("Raport dla lekarza"),
    );
    // The print call follows the region once its fonts and layout are ready.
    await page.waitForFunction(() => (window.prints ?? 0) > 0);
    assert.equal(await page.evaluate(() => window.prints), 1);
    // On screen the report stays out of sight.
    assert.equal(await page.locator("#report-print").isVisible(), false);

    const plain = await printedText(page, folder, "bez-notatek");
    // pdftotext spaces the columns as it likes: compared without any spaces.
    const bare = (text) => text.replace(/\s+/g, "");
    const flat = bare(plain.text);
    for (const words of [
      "Raport dla lekarza",
      "Okres: 9 lutego 2025 – 10 marca 2025 (30 dni, wpisy w 2)",
      "Sporządzono: 10 marca 2025",
      "Nastrój (1–5) 2 3,0 2 4 3",
      "Lęk (1–5) 2 3,0 1 5 3",
      // The Today form suggests 7 hours of sleep.
      "Sen (h) 2 7,0 h 7 h 7 h 7 h",
      "Lek doraźny: 0 dni",
      "Trening: 1 dzień",
      "5 super",
      "5 był mocny",
    ])
      assert.ok(flat.includes(bare(words)), `the PDF lacks "${words}":\n${plain.text}`);
    // The report alone: nothing of the app's screen.
    for (const screenWords of ["Eksportuj CSV", "Historia", "Drukuj…"])
      assert.ok(!flat.includes(bare(screenWords)), `the PDF shows the screen's "${screenWords}"`);
    assert.ok(!flat.includes(bare("Notatka tylko dla mnie")));
    assert.equal(plain.pages, 1);

    await card.getByLabel("Dołącz notatki").check();
    await card.getByRole("button", { name: "Drukuj…" }).click();
    await page.waitForFunction(() => document.getElementById("report-print")?.textContent.includes("Notatka tylko"));
    const withNotes = await printedText(page, folder, "z-notatkami");
    assert.ok(bare(withNotes.text).includes(bare("Notatka tylko dla mnie")), withNotes.text);
    execFileSync("pdftoppm", [
      "-png",
      "-r",
      "60",
      "-f",
      "1",
      "-l",
      "1",
      withNotes.file,
      join(process.env.STILLWREN_SHOTS ?? folder, "report-chromium"),
    ]);
  } finally {
    await context.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
