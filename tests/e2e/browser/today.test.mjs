// The Today screen end to end: the built UI in Chromium, the journal on the browser's OPFS.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createRequire } from "node:module";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { servedPage } from "./fixture.mjs";
import { passGate, queryJournal } from "./helpers.mjs";

const Database = createRequire(import.meta.url)("better-sqlite3");

const site = servedPage("dist");

const wide = { width: 1080, height: 780 };
const narrow = { width: 390, height: 844 };

/** A fresh browser context (its own OPFS) on Warsaw time, its page's clock set to `time`. */
async function openPage(time, viewport = wide) {
  const context = await site.browser.newContext({ timezoneId: "Europe/Warsaw", locale: "pl-PL", viewport });
  const page = await context.newPage();
  await page.clock.install({ time: new Date(time) });
  return { context, page };
}

/** Opens "#dzis", going on without an account where the page asks first, and waits for the form. */
async function openToday(page) {
  await page.goto(`${site.origin}/#dzis`);
  await waitForForm(page);
}

async function reloadToday(page) {
  await page.reload();
  await waitForForm(page);
}

async function waitForForm(page) {
  await passGate(page, page.getByRole("radiogroup", { name: "Nastrój" }));
  // The own tags arrive after the form; the add control or a tag shows the list is in.
  await page.locator(".tag-add, .tag-own").first().waitFor();
}

/** Opens Today and saves a form there, leaving it with no unsaved edits. */
async function saveLateEvening(page) {
  await openToday(page);
  await radio(page, "2/5 · słabo").check();
  await radio(page, "był mocny").check();
  await saveButton(page).click();
  await button(page, "Zapisano").waitFor();
}

const radio = (page, name) => page.getByRole("radio", { name, exact: true });
const button = (page, name) => page.getByRole("button", { name, exact: true });
const saveButton = (page) => page.locator(".save-button");

async function checkedRadios(page) {
  return page.$$eval("input[type=radio]:checked", (radios) => radios.map((r) => r.getAttribute("aria-label")));
}

/** The checked radios once the form has taken them up: a form moving to a new day reads that day first. */
async function settledRadios(page, expected) {
  await page
    .waitForFunction(
      (want) =>
        JSON.stringify(
          [...document.querySelectorAll("input[type=radio]:checked")].map((r) => r.getAttribute("aria-label")),
        ) === want,
      JSON.stringify(expected),
      { timeout: 5000 },
    )
    .catch(() => {});
  return checkedRadios(page);
}

async function saveLabel(page) {
  return (await saveButton(page).textContent()).trim();
}

/** The accessible name (or text) of the focused element. */
function focusedName(page) {
  return page.evaluate(() => {
    const el = document.activeElement;
    return el?.getAttribute("aria-label") ?? el?.textContent?.trim() ?? null;
  });
}

async function tagStatus(page) {
  return (await page.locator('.tag-group [role="status"]').textContent()).trim();
}

/**
 * The page's journal as stored on OPFS: the page is taken away first (its worker holds
 * the pool's files), then a page of the same origin reads the database file back.
 */
async function readStoredJournal(page) {
  await page.goto(`${site.origin}/no-such-page`);
  const encoded = await page.evaluate(async () => {
    const root = await navigator.storage.getDirectory();
    const opaque = await (await root.getDirectoryHandle(".stillwren")).getDirectoryHandle(".opaque");
    // The pool's file slots carry the file's path in a header before the data.
    const headerSize = 4096;
    for (let attempt = 1; ; attempt++) {
      try {
        for await (const handle of opaque.values()) {
          const file = await handle.getFile();
          const header = new Uint8Array(await file.slice(0, 512).arrayBuffer());
          const path = new TextDecoder().decode(header.subarray(0, header.indexOf(0)));
          if (path !== "/stillwren.db") continue;
          const data = new Uint8Array(await file.slice(headerSize).arrayBuffer());
          let text = "";
          for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
          return btoa(text);
        }
        return null;
      } catch (error) {
        // The old page's worker may still hold the files for a moment.
        const held = error?.name === "NoModificationAllowedError" || error?.name === "InvalidStateError";
        if (!held || attempt >= 100) throw error;
        await new Promise((resume) => setTimeout(resume, 50));
      }
    }
  });
  assert.ok(encoded, "no stored journal file");
  const dir = await mkdtemp(join(tmpdir(), "stillwren-today-"));
  const file = join(dir, "stillwren.db");
  await writeFile(file, Buffer.from(encoded, "base64"));
  const db = new Database(file, { readonly: true });
  return {
    all: (sql) => db.prepare(sql).all(),
    async close() {
      db.close();
      await rm(dir, { recursive: true, force: true });
    },
  };
}

test("a first check-in of the day goes from the defaults to Zapisano, and a reload shows it", async () => {
  const { context, page } = await openPage("2025-03-10T18:30:00+01:00");
  try {
    await openToday(page);
    assert.equal(await page.getByRole("heading", { level: 1 }).textContent(), "Dziś");
    await page.getByText("Poniedziałek, 10 marca").waitFor();
    assert.deepEqual(await checkedRadios(page), ["7h"]);
    assert.equal(await saveLabel(page), "Zapisz");
    assert.equal(await saveButton(page).isDisabled(), true);
    await page.getByText("Brak wpisów z ostatnich 7 dni.").waitFor();

    await radio(page, "4/5 · dobrze").check();
    assert.equal(await saveButton(page).isDisabled(), true);
    await radio(page, "nie było").check();
    assert.equal(await saveButton(page).isEnabled(), true);
    await saveButton(page).click();

    await button(page, "Zapisano").waitFor();
    // The recent list reloads with the new entry.
    await page.getByRole("img", { name: "Nastrój 4/5" }).waitFor();
    const line = await page.locator(".recent-item").first().textContent();
    assert.match(line, /^Pon?\., 10 mar/);
    assert.match(line, /Lęk 1\/5/);
    assert.match(line, /Sen 7 h/);

    await reloadToday(page);
    assert.deepEqual(await checkedRadios(page), ["4/5 · dobrze", "nie było", "7h"]);
    assert.equal(await saveLabel(page), "Zapisz zmiany");
  } finally {
    await context.close();
  }
});

test("the keyboard alone reaches each picker, chooses with the arrows, toggles with Space and saves with Enter", async () => {
  const { context, page } = await openPage("2025-03-11T08:00:00+01:00", narrow);
  try {
    await openToday(page);
    // The recent entries belong to the wide layout.
    assert.equal(await page.getByText("Ostatnie wpisy i notatki").count(), 0);

    for (let presses = 0; (await focusedName(page)) !== "1/5 · dno"; presses++) {
      assert.ok(presses < 20, "Tab never reached the mood picker");
      await page.keyboard.press("Tab");
    }
    // The focused tile shows its ring although its radio is invisible.
    const ring = await page.evaluate(() => getComputedStyle(document.activeElement.parentElement).outlineStyle);
    assert.equal(ring, "solid");

    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    assert.equal(await focusedName(page), "3/5 · ok");

    await page.keyboard.press("Tab");
    assert.equal(await focusedName(page), "nie było");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowLeft");
    assert.equal(await focusedName(page), "był");

    // One tab stop per group: the sleep picker is entered on its chosen tile.
    await page.keyboard.press("Tab");
    assert.equal(await focusedName(page), "7h");
    await page.keyboard.press("ArrowLeft");
    assert.deepEqual(await checkedRadios(page), ["3/5 · ok", "był", "6h"]);
    assert.equal(
      await page
        .locator(".rating-card .rating-hint")
        .allTextContents()
        .then((t) => t.join("|")),
      "3/5 · ok|był",
    );

    await page.keyboard.press("Tab");
    assert.equal(await focusedName(page), "Lek doraźny");
    await page.keyboard.press("Space");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Tab");
    assert.equal(await focusedName(page), "Spacer");
    await page.keyboard.press("Space");
    await page.keyboard.press("Space");
    await page.keyboard.press("Space");
    await page.keyboard.press("Tab");
    assert.equal(await focusedName(page), "+ Dodaj");
    await page.keyboard.press("Tab");
    assert.equal(await focusedName(page), "Notatka");
    await page.keyboard.type("Z klawiatury");
    await page.keyboard.press("Tab");
    assert.equal(await focusedName(page), "Parę słów na później");
    await page.keyboard.press("Tab");
    assert.equal(await focusedName(page), "Zapisz");
    await page.keyboard.press("Enter");
    await button(page, "Zapisano").waitFor();

    await reloadToday(page);
    assert.deepEqual(await checkedRadios(page), ["3/5 · ok", "był", "6h"]);
    assert.equal(await button(page, "Lek doraźny").getAttribute("aria-pressed"), "true");
    assert.equal(await button(page, "Trening").getAttribute("aria-pressed"), "false");
    assert.equal(await button(page, "Spacer").getAttribute("aria-pressed"), "true");
    assert.equal(await page.getByRole("textbox", { name: "Notatka" }).inputValue(), "Z klawiatury");
  } finally {
    await context.close();
  }
});

test("own tags: added, refused with the exact texts, gone from the add control at five, removed", async () => {
  const { context, page } = await openPage("2025-03-12T12:00:00+01:00");
  try {
    await openToday(page);
    const field = page.getByRole("textbox", { name: "Nazwa nowego tagu" });
    const addNamed = async (name) => {
      await button(page, "+ Dodaj").click();
      assert.equal(await focusedName(page), "Nazwa nowego tagu");
      await field.fill(name);
      await field.press("Enter");
    };

    await addNamed("Basen");
    await button(page, "Basen").waitFor();
    assert.equal(await button(page, "Basen").getAttribute("aria-pressed"), "true");
    assert.equal(await focusedName(page), "Basen");

    await button(page, "+ Dodaj").click();
    await field.pressSequentially("Dwadzieścia znaków i więcej");
    assert.equal(await field.inputValue(), "Dwadzieścia znaków i");

    for (const [name, message] of [
      ["BASEN", "Wybierz inną nazwę (do 20 znaków)."],
      ["spacer", "Wybierz inną nazwę (do 20 znaków)."],
      ["Lek Doraźny", "Wybierz inną nazwę (do 20 znaków)."],
      ["   ", "Wpisz nazwę tagu."],
    ]) {
      await field.fill(name);
      await field.press("Enter");
      assert.equal(await tagStatus(page), message, `for ${JSON.stringify(name)}`);
      assert.equal(
        await field.getAttribute("aria-describedby"),
        await page.locator('.tag-group [role="status"]').getAttribute("id"),
      );
    }
    assert.equal(await page.getByRole("button", { name: /^Usuń tag/ }).count(), 1);
    await field.press("Escape");
    assert.equal(await field.count(), 0);
    assert.equal(await tagStatus(page), "");
    assert.equal(await focusedName(page), "+ Dodaj");

    for (const name of ["Joga", "Rower", "Czytanie", "Sen"]) {
      await addNamed(name);
      await button(page, name).waitFor();
    }
    assert.equal(await button(page, "+ Dodaj").count(), 0);
    assert.equal(await page.getByRole("button", { name: /^Usuń tag/ }).count(), 5);

    await page.getByRole("button", { name: "Usuń tag „Joga” z listy" }).click();
    await button(page, "+ Dodaj").waitFor();
    assert.equal(await button(page, "Joga").count(), 0);
    assert.equal(await focusedName(page), "+ Dodaj");

    // The list is stored at once, the choices only with a save: a reload brings them back
    // from the unsaved draft, and the journal holds no entry.
    await reloadToday(page);
    await button(page, "+ Dodaj").waitFor();
    const names = await page.locator(".tag-own-toggle").allTextContents();
    assert.deepEqual(names, ["Basen", "Rower", "Czytanie", "Sen"]);
    assert.deepEqual(await page.locator('.tag-own-toggle[aria-pressed="true"]').count(), 4);
    assert.deepEqual(await queryJournal(page, "SELECT day FROM day_entries"), []);
  } finally {
    await context.close();
  }
});

test("a later note alone is parked until the next midnight and leaves no entry", async () => {
  const { context, page } = await openPage("2025-03-10T23:40:00+01:00");
  try {
    await openToday(page);
    await radio(page, "2/5 · słabo").check();
    const later = page.getByRole("textbox", { name: "Parę słów na później" });
    await later.fill("  Zadzwonić do Ani  ");
    await saveButton(page).click();

    await button(page, "Zapisano").waitFor();
    assert.equal(await saveButton(page).isDisabled(), true);
    assert.equal(await later.inputValue(), "");
    assert.equal(await page.getByText("Nie udało się zapisać. Spróbuj jeszcze raz.").count(), 0);
    await page.getByText("Brak wpisów z ostatnich 7 dni.").waitFor();

    const journal = await readStoredJournal(page);
    try {
      assert.deepEqual(journal.all("SELECT body, visible_from, status FROM thoughts"), [
        // 00:00 on 11 March in Warsaw.
        { body: "Zadzwonić do Ani", visible_from: "2025-03-10T23:00:00.000Z", status: "parked" },
      ]);
      assert.deepEqual(journal.all("SELECT count(*) AS entries FROM day_entries"), [{ entries: 0 }]);
    } finally {
      await journal.close();
    }
  } finally {
    await context.close();
  }
});

test("unsaved edits survive a visit to the history and hold the form on their day past midnight; the later note goes by the clock", async () => {
  const { context, page } = await openPage("2025-03-10T23:58:00+01:00");
  try {
    await openToday(page);
    await radio(page, "5/5 · super").check();

    await page.getByRole("tab", { name: "Historia" }).click();
    await page.getByRole("heading", { level: 1, name: "Historia" }).waitFor();
    await page.locator(".page-header__subtitle", { hasText: "Ostatnie 30 dni" }).waitFor();
    await page.getByRole("tab", { name: "Wpis" }).click();
    await page.getByText("Poniedziałek, 10 marca").waitFor();
    assert.deepEqual(await checkedRadios(page), ["5/5 · super", "7h"]);

    // Past midnight the edits stay, and so does the day they belong to.
    await page.clock.runFor("05:00");
    await page.getByRole("tab", { name: "Historia" }).click();
    await page.getByRole("tab", { name: "Wpis" }).click();
    await page.getByText("Poniedziałek, 10 marca").waitFor();
    assert.deepEqual(await checkedRadios(page), ["5/5 · super", "7h"]);

    await radio(page, "był").check();
    await page.getByRole("textbox", { name: "Parę słów na później" }).fill("Po północy");
    await saveButton(page).click();
    // Saved, the form has nothing unsaved and moves on to the new day.
    await page.getByText("Wtorek, 11 marca").waitFor();
    assert.deepEqual(await settledRadios(page, ["7h"]), ["7h"]);
    assert.equal(await saveLabel(page), "Zapisz");

    assert.deepEqual(await queryJournal(page, "SELECT day, mood, anxiety FROM day_entries"), [
      { day: "2025-03-10", mood: 5, anxiety: 3 },
    ]);
    // Back from the day after the one it is now: 00:00 on 12 March in Warsaw.
    assert.deepEqual(await queryJournal(page, "SELECT body, visible_from FROM thoughts"), [
      { body: "Po północy", visible_from: "2025-03-11T23:00:00.000Z" },
    ]);
  } finally {
    await context.close();
  }
});

test("a saved form moves to the new day after a night's sleep: on the first touch, the wall-clock check, focus, becoming visible", async () => {
  const { context, page } = await openPage("2025-03-10T23:59:00+01:00");
  try {
    await saveLateEvening(page);

    // Asleep: the wall clock jumps, the page's timers do not run meanwhile.
    await page.clock.setSystemTime(new Date("2025-03-11T07:30:00+01:00"));
    // The first press of the morning must not choose on yesterday's form.
    await radio(page, "4/5 · dobrze").click();
    await page.getByText("Wtorek, 11 marca").waitFor();
    await radio(page, "4/5 · dobrze").check();
    await radio(page, "nie było").check();
    await saveButton(page).click();
    await button(page, "Zapisano").waitFor();
    assert.deepEqual(await queryJournal(page, "SELECT day, mood, anxiety FROM day_entries ORDER BY day"), [
      { day: "2025-03-10", mood: 2, anxiety: 5 },
      { day: "2025-03-11", mood: 4, anxiety: 1 },
    ]);

    const wakes = [
      ["2025-03-12T08:00:00+01:00", "Środa, 12 marca", () => page.clock.runFor(15_000)],
      [
        "2025-03-13T08:00:00+01:00",
        "Czwartek, 13 marca",
        () => page.evaluate(() => window.dispatchEvent(new Event("focus"))),
      ],
      [
        "2025-03-14T08:00:00+01:00",
        "Piątek, 14 marca",
        () => page.evaluate(() => document.dispatchEvent(new Event("visibilitychange"))),
      ],
    ];
    for (const [time, date, wake] of wakes) {
      await page.clock.setSystemTime(new Date(time));
      await wake();
      await page.getByText(date).waitFor();
    }
  } finally {
    await context.close();
  }
});

test("after a night's sleep the first key press moves a saved form to the new day before it chooses", async () => {
  const { context, page } = await openPage("2025-03-10T23:59:00+01:00");
  try {
    await saveLateEvening(page);
    await radio(page, "2/5 · słabo").focus();

    // Asleep: the wall clock jumps, the page's timers do not run meanwhile.
    await page.clock.setSystemTime(new Date("2025-03-11T07:30:00+01:00"));
    await page.keyboard.press("ArrowRight");
    await page.getByText("Wtorek, 11 marca").waitFor({ timeout: 5000 });
    assert.equal(await page.getByText("Poniedziałek, 10 marca").count(), 0);
    assert.notEqual(await saveLabel(page), "Zapisz zmiany");
    assert.deepEqual(await queryJournal(page, "SELECT day, mood, anxiety FROM day_entries ORDER BY day"), [
      { day: "2025-03-10", mood: 2, anxiety: 5 },
    ]);

    // The new day's form takes the next choices and saves them to its own day.
    await radio(page, "4/5 · dobrze").check();
    await radio(page, "nie było").check();
    await saveButton(page).click();
    await button(page, "Zapisano").waitFor();
    assert.deepEqual(await queryJournal(page, "SELECT day, mood, anxiety FROM day_entries ORDER BY day"), [
      { day: "2025-03-10", mood: 2, anxiety: 5 },
      { day: "2025-03-11", mood: 4, anxiety: 1 },
    ]);
  } finally {
    await context.close();
  }
});

test("unsaved edits survive a visit to another screen, across midnight, and are saved to their own day", async () => {
  const { context, page } = await openPage("2025-03-10T23:58:00+01:00");
  try {
    await openToday(page);
    await radio(page, "3/5 · ok").check();
    await page.getByRole("textbox", { name: "Notatka" }).fill("Wieczorem");

    await page.evaluate(() => (location.hash = "#mysli"));
    await page.getByRole("heading", { level: 1, name: "Myśli" }).waitFor();
    await page.clock.runFor("05:00");
    await page.evaluate(() => (location.hash = "#dzis"));

    await page.getByText("Poniedziałek, 10 marca").waitFor();
    assert.deepEqual(await checkedRadios(page), ["3/5 · ok", "7h"]);
    assert.equal(await page.getByRole("textbox", { name: "Notatka" }).inputValue(), "Wieczorem");

    await radio(page, "nie było").check();
    await saveButton(page).click();
    await page.getByText("Wtorek, 11 marca").waitFor();
    assert.deepEqual(await queryJournal(page, "SELECT day, mood, note FROM day_entries"), [
      { day: "2025-03-10", mood: 3, note: "Wieczorem" },
    ]);
  } finally {
    await context.close();
  }
});

test("after a save, a toggle turned on and off leaves no draft: back on Today the saved, trimmed note shows", async () => {
  const { context, page } = await openPage("2025-03-10T18:00:00+01:00");
  try {
    await openToday(page);
    const note = page.getByRole("textbox", { name: "Notatka" });
    await radio(page, "4/5 · dobrze").check();
    await radio(page, "nie było").check();
    await note.fill("  tekst  ");
    await saveButton(page).click();
    await button(page, "Zapisano").waitFor();
    await button(page, "Spacer").click();
    await button(page, "Spacer").click();

    await page.evaluate(() => (location.hash = "#mysli"));
    await page.getByRole("heading", { level: 1, name: "Myśli" }).waitFor();
    await page.evaluate(() => (location.hash = "#dzis"));
    await waitForForm(page);
    assert.equal(await note.inputValue(), "tekst");
    assert.equal(await saveButton(page).textContent(), "Zapisz zmiany");
    // Nothing waits in the tab's storage either.
    assert.deepEqual(await page.evaluate(() => Object.keys(sessionStorage)), []);
  } finally {
    await context.close();
  }
});

test("unsaved Today edits come back after a reload, for this journal only", async () => {
  const { context, page } = await openPage("2025-03-10T18:00:00+01:00");
  try {
    await openToday(page);
    const note = page.getByRole("textbox", { name: "Notatka" });
    await radio(page, "2/5 · słabo").check();
    await note.fill("Jeszcze nie zapisane");
    await page.getByRole("textbox", { name: "Parę słów na później" }).fill("Na jutro");

    await reloadToday(page);
    assert.equal(await note.inputValue(), "Jeszcze nie zapisane");
    assert.equal(await page.getByRole("textbox", { name: "Parę słów na później" }).inputValue(), "Na jutro");
    assert.deepEqual(await checkedRadios(page), ["2/5 · słabo", "7h"]);
    assert.deepEqual(await queryJournal(page, "SELECT day FROM day_entries"), []);

    // Saved, the draft is gone: the next reload shows the stored entry.
    await radio(page, "był").check();
    await saveButton(page).click();
    await button(page, "Zapisano").waitFor();
    await reloadToday(page);
    assert.equal(await note.inputValue(), "Jeszcze nie zapisane");
    assert.equal(await saveButton(page).textContent(), "Zapisz zmiany");
    assert.deepEqual(await page.evaluate(() => Object.keys(sessionStorage)), []);

    // A draft another journal left in this tab is not shown here.
    await page.evaluate(() =>
      sessionStorage.setItem(
        "stillwren.todayDraft.account.konto-1",
        JSON.stringify({
          owner: "konto-1",
          draft: {
            day: "2025-03-10",
            values: {
              mood: 5,
              anxiety: 1,
              sleepHours: 7,
              rescueMed: false,
              workout: false,
              walk: false,
              customTags: [],
              note: "cudze",
            },
            laterNote: "",
            hasEntry: false,
            seen: null,
            base: {
              mood: null,
              anxiety: null,
              sleepHours: 7,
              rescueMed: false,
              workout: false,
              walk: false,
              customTags: [],
              note: "",
            },
          },
        }),
      ),
    );
    await reloadToday(page);
    assert.equal(await note.inputValue(), "Jeszcze nie zapisane");
    assert.deepEqual(await checkedRadios(page), ["2/5 · słabo", "był", "7h"]);
  } finally {
    await context.close();
  }
});
