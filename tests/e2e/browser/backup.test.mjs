// The journal's backup card in Chromium on the browser journal: the copy as a download, and a
// restore from a chosen file that first hands over the journal as it was, then shows the
// restored one without a reload. Refused files leave the journal as it was.
import { test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { readRows } from "../shared/sqlite.mjs";
import { servedPage } from "./fixture.mjs";
import { chooseFile, download, passGate, queryJournal, saveToday } from "./helpers.mjs";

const Database = createRequire(import.meta.url)("better-sqlite3");
const site = servedPage("dist");
const QUESTION = "Zastąpić obecny dziennik kopią?";
const UNCHANGED = "Obecny dziennik pozostał bez zmian.";

/** Waits for the Today screen, passing the sign-in choice when one is offered. */
const reachToday = (page) => passGate(page, page.getByRole("radiogroup", { name: "Nastrój" }));

async function openHistory(context) {
  const page = await context.newPage();
  await page.clock.setFixedTime(new Date("2025-03-10T20:00:00+01:00"));
  await page.goto(`${site.origin}/#dzis`);
  await reachToday(page);
  return page;
}

const dayHead = (page) => page.locator(".history-day .day-card__head");
const card = (page) => page.locator(".backup-card");
const status = (page) => card(page).getByRole("status");

const choose = (page, path) => chooseFile(page, card(page).getByRole("button", { name: "Przywróć z kopii…" }), path);

test("a backup downloads the journal, and restoring it keeps the current one first and shows the copy", async () => {
  const folder = mkdtempSync(join(tmpdir(), "stillwren-backup-e2e-"));
  const context = await site.browser.newContext({ acceptDownloads: true, timezoneId: "Europe/Warsaw" });
  try {
    const page = await openHistory(context);
    await saveToday(page, { mood: "4/5 · dobrze", anxiety: "nie było" });
    await page.getByRole("tab", { name: "Historia" }).click();
    await card(page).getByRole("heading", { name: "Kopia zapasowa" }).waitFor();

    const copy = await download(page, () => card(page).getByRole("button", { name: "Zapisz kopię dziennika" }).click());
    assert.equal(copy.name, "stillwren-kopia-2025-03-10.db");
    await status(page).filter({ hasText: "Zapisano kopię dziennika." }).waitFor();
    assert.equal(copy.bytes.subarray(0, 16).toString("latin1"), "SQLite format 3\0");
    const copyPath = join(folder, copy.name);
    writeFileSync(copyPath, copy.bytes);
    assert.deepEqual(readRows(copyPath, "SELECT day, mood, anxiety FROM day_entries"), [
      { day: "2025-03-10", mood: 4, anxiety: 1 },
    ]);

    // The journal moves on after the copy, and the history shows it (a new visit reloads it).
    await queryJournal(page, "UPDATE day_entries SET mood = 1, note = 'po kopii'");
    await page.getByRole("tab", { name: "Wpis" }).click();
    await page.getByRole("tab", { name: "Historia" }).click();
    await page.waitForFunction(() =>
      document.querySelector(".history-day .day-card__head")?.textContent?.includes("nastrój 1/5"),
    );

    await choose(page, copyPath);
    await card(page).getByText(QUESTION).waitFor();
    const kept = await download(page, () => card(page).getByRole("button", { name: "Zastąp" }).click());
    await status(page).filter({ hasText: "Przywrócono dziennik z kopii." }).waitFor();

    // The journal as it was before, handed over first.
    assert.equal(kept.name, "stillwren-przed-przywroceniem-2025-03-10.db");
    const keptPath = join(folder, "kept.db");
    writeFileSync(keptPath, kept.bytes);
    assert.deepEqual(readRows(keptPath, "SELECT mood, note FROM day_entries"), [{ mood: 1, note: "po kopii" }]);

    // The history shows the restored journal at once, and the journal holds it.
    await page.waitForFunction(() =>
      document.querySelector(".history-day .day-card__head")?.textContent?.includes("nastrój 4/5"),
    );
    assert.deepEqual(await queryJournal(page, "SELECT mood, note FROM day_entries"), [{ mood: 4, note: "" }]);
    assert.match(await dayHead(page).innerText(), /nastrój 4\/5 · lęk 1\/5/);

    // It stays after a reload: the stored journal was replaced, not a copy in memory.
    await page.reload();
    await reachToday(page);
    assert.deepEqual(await queryJournal(page, "SELECT mood FROM day_entries"), [{ mood: 4 }]);
  } finally {
    await context.close();
    rmSync(folder, { recursive: true, force: true });
  }
});

test("a refused file says why and Anuluj changes nothing", async () => {
  const folder = mkdtempSync(join(tmpdir(), "stillwren-backup-e2e-"));
  const context = await site.browser.newContext({ acceptDownloads: true, timezoneId: "Europe/Warsaw" });
  try {
    const page = await openHistory(context);
    await saveToday(page, { mood: "2/5 · słabo", anxiety: "był mocny" });
    await page.getByRole("tab", { name: "Historia" }).click();
    const copy = await download(page, () => card(page).getByRole("button", { name: "Zapisz kopię dziennika" }).click());
    const good = join(folder, "dobra.db");
    writeFileSync(good, copy.bytes);
    const edited = (name, sql) => {
      const path = join(folder, name);
      copyFileSync(good, path);
      const db = new Database(path);
      db.exec(sql);
      db.close();
      return path;
    };
    const text = join(folder, "wpisy.db");
    writeFileSync(text, "\uFEFFdata;nastrój (1-5)\r\n2025-03-10;4\r\n");

    const cases = [
      [text, `Ten plik nie jest kopią dziennika stillwren. ${UNCHANGED}`],
      [edited("nowsza.db", "PRAGMA user_version = 9"), `Ta kopia pochodzi z nowszej wersji programu. ${UNCHANGED}`],
      [edited("niepelna.db", "DROP TABLE thoughts"), `W tej kopii brakuje części dziennika. ${UNCHANGED}`],
      // A trigger that would swallow every later save.
      [
        edited(
          "wroga.db",
          "CREATE TRIGGER zjadacz AFTER INSERT ON day_entries BEGIN DELETE FROM day_entries WHERE id = new.id; END",
        ),
        `Ta kopia nie pasuje do tej wersji programu. ${UNCHANGED}`,
      ],
    ];
    await queryJournal(page, "UPDATE day_entries SET note = 'obecny'");
    for (const [path, said] of cases) {
      await choose(page, path);
      await status(page).filter({ hasText: said }).waitFor();
      assert.equal(await card(page).getByText(QUESTION).count(), 0);
      assert.deepEqual(await queryJournal(page, "SELECT mood, note FROM day_entries"), [{ mood: 2, note: "obecny" }]);
    }

    // A good file, then Anuluj: no download, no change.
    let downloads = 0;
    page.on("download", () => downloads++);
    await choose(page, good);
    await card(page).getByText(QUESTION).waitFor();
    await card(page).getByRole("button", { name: "Anuluj" }).click();
    await card(page).getByRole("button", { name: "Przywróć z kopii…" }).waitFor();
    assert.equal(downloads, 0);
    assert.deepEqual(await queryJournal(page, "SELECT mood, note FROM day_entries"), [{ mood: 2, note: "obecny" }]);
  } finally {
    await context.close();
    rmSync(folder, { recursive: true, force: true });
  }
});
