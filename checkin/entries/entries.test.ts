import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { catalogue } from "../../store/catalogue";
import { useLocalJournalForTests } from "../../store/journal";
import { JournalConflict, type JournalDb, NothingWritten, type Row, type SqlParam } from "../../store/journalDb";
import { recordingJournal } from "../../store/testing/recordingJournal";
import { installTestJournal, type SqliteJournal, useTestJournal } from "../../store/testing/sqliteJournal";
import {
  CHANGED_ELSEWHERE,
  type DayEntryInput,
  fixedActivities,
  readAllEntries,
  readEntries,
  readEntry,
  saveEntry,
} from "./entries";

const journal = useTestJournal();

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

const input = (changes: Partial<DayEntryInput> = {}): DayEntryInput => ({
  mood: 4,
  anxiety: 3,
  sleepHours: 7,
  rescueMed: false,
  workout: true,
  walk: false,
  customTags: [],
  note: "",
  ...changes,
});

/** A row written by another device or an older version, straight into the table. */
function insertRow(day: string, columns: Record<string, string | number | null> = {}): string {
  const id = `row-${day}-${Math.random().toString(16).slice(2)}`;
  const row = {
    id,
    day,
    mood: 3,
    anxiety: 3,
    created_at: "2025-01-01T08:00:00.000Z",
    updated_at: "2025-01-01T08:00:00.000Z",
    ...columns,
  };
  const names = Object.keys(row);
  journal.raw
    .prepare(`INSERT INTO day_entries (${names.join(", ")}) VALUES (${names.map((n) => `@${n}`).join(", ")})`)
    .run(row);
  return id;
}

const rowsOfDay = (day: string) =>
  journal.raw.prepare("SELECT * FROM day_entries WHERE day = ? ORDER BY rowid").all(day);

describe("fixedActivities", () => {
  it("lists the three own-column activities in order", () => {
    expect(fixedActivities).toEqual([
      { key: "rescueMed", label: "Lek doraźny" },
      { key: "workout", label: "Trening" },
      { key: "walk", label: "Spacer" },
    ]);
  });
});

describe("saveEntry", () => {
  it("creates the day's entry and reads it back as saved", async () => {
    vi.setSystemTime(new Date("2025-03-04T20:15:07.123Z"));
    const saved = await saveEntry(
      "2025-03-04",
      input({ sleepHours: null, rescueMed: true, customTags: ["Joga", 'Łyżwy "nocne"'], note: "  dobry dzień\n" }),
    );

    expect(saved).toEqual({
      id: expect.stringMatching(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/),
      day: "2025-03-04",
      mood: 4,
      anxiety: 3,
      sleepHours: null,
      rescueMed: true,
      workout: true,
      walk: false,
      customTags: ["Joga", 'Łyżwy "nocne"'],
      note: "dobry dzień",
      createdAt: "2025-03-04T20:15:07.123Z",
      updatedAt: "2025-03-04T20:15:07.123Z",
      deletedAt: null,
    });
    expect(await readEntry("2025-03-04")).toEqual(saved);
    expect(rowsOfDay("2025-03-04")).toMatchObject([
      // Compact JSON, letters outside ASCII as they are.
      { custom_tags: '["Joga","Łyżwy \\"nocne\\""]', rescue_med: 1, workout: 1, walk: 0, dirty: 1 },
    ]);
  });

  it("updates the one row of the day, keeping its id and creation time", async () => {
    vi.setSystemTime(new Date("2025-03-04T07:00:00.000Z"));
    const first = await saveEntry("2025-03-04", input({ note: "rano" }));
    journal.raw.prepare("UPDATE day_entries SET dirty = 0").run();

    vi.setSystemTime(new Date("2025-03-04T21:30:00.000Z"));
    const second = await saveEntry("2025-03-04", input({ mood: 2, anxiety: 5, walk: true, customTags: ["Joga"] }));

    expect(second).toEqual({
      ...first,
      mood: 2,
      anxiety: 5,
      walk: true,
      customTags: ["Joga"],
      note: "",
      updatedAt: "2025-03-04T21:30:00.000Z",
    });
    expect(rowsOfDay("2025-03-04")).toMatchObject([
      { id: first.id, created_at: "2025-03-04T07:00:00.000Z", updated_at: "2025-03-04T21:30:00.000Z", dirty: 1 },
    ]);
    expect(await readEntry("2025-03-04")).toEqual(second);
  });

  // Each note is tried on the day's first save and on an update of an existing entry.
  const notes: [string, string, string][] = [
    ["blanks", "   ", ""],
    ["line breaks and tabs", "\n\t\r\n", ""],
    ["no-break spaces", "\u00a0 \u00a0", ""],
    ["line breaks inside", "\n pierwsza\n\ndruga \n", "pierwsza\n\ndruga"],
  ];
  it.each(
    notes.flatMap(([what, note, stored]) => [
      [what, "a first save", note, stored],
      [what, "an update", note, stored],
    ]),
  )("stores a note of %s trimmed on %s", async (_what, when, note, stored) => {
    if (when === "an update") await saveEntry("2025-03-04", input({ note: "wcześniejsza" }));
    const saved = await saveEntry("2025-03-04", input({ note }));
    expect(saved.note).toBe(stored);
    expect(rowsOfDay("2025-03-04")).toMatchObject([{ note: stored }]);
    expect(await readEntry("2025-03-04")).toMatchObject({ note: stored });
  });

  it("saves beside a soft-deleted entry of the same day, which stays hidden", async () => {
    const deleted = insertRow("2025-03-04", { deleted_at: "2025-03-04T06:00:00.000Z", note: "usunięty" });
    expect(await readEntry("2025-03-04")).toBeNull();

    const saved = await saveEntry("2025-03-04", input({ note: "nowy" }));

    expect(saved.id).not.toBe(deleted);
    expect(rowsOfDay("2025-03-04")).toMatchObject([
      { id: deleted, note: "usunięty", deleted_at: "2025-03-04T06:00:00.000Z" },
      { id: saved.id, note: "nowy", deleted_at: null },
    ]);
    expect(await readEntry("2025-03-04")).toEqual(saved);
    expect((await readAllEntries()).map((entry) => entry.id)).toEqual([saved.id]);
  });

  it("fails with the index's error when another writer adds the day's entry first", async () => {
    let otherRow: unknown;
    let refusal: unknown;
    // Another device's write lands between the read and the insert.
    const racing: JournalDb = {
      persistent: true,
      select: (sql, params) => journal.select(sql, params),
      async execute(sql, params) {
        if (sql === catalogue.insertEntry) {
          const id = insertRow("2025-03-04", { mood: 5, note: "z innego urządzenia" });
          otherRow = journal.raw.prepare("SELECT * FROM day_entries WHERE id = ?").get(id);
        }
        return journal.execute(sql, params).catch((error: unknown) => {
          refusal = error;
          throw error;
        });
      },
    };
    installTestJournal(racing);

    const error = await saveEntry("2025-03-04", input()).then(
      () => undefined,
      (failure: unknown) => failure,
    );
    expect(error).toBe(refusal);
    expect(error).toMatchObject({ message: expect.stringMatching(/UNIQUE constraint failed: day_entries\.day/) });
    expect(rowsOfDay("2025-03-04")).toEqual([otherRow]);
  });

  it.each<[string, string, (db: SqliteJournal) => JournalDb]>([
    [
      "an update whose row was removed after the read",
      "seen",
      (db) => {
        const recorded = recordingJournal(db);
        recorded.before(catalogue.updateEntry, () => db.raw.prepare("DELETE FROM day_entries").run());
        return recorded;
      },
    ],
    ["an update the journal answers with no row", "seen", (db) => ({ ...db, execute: async () => 0 })],
    ["an insert the journal answers with no row", "none", (db) => ({ ...db, execute: async () => 0 })],
  ])("fails when %s, rather than answer it as saved", async (_case, before, wrap) => {
    if (before === "seen") insertRow("2025-03-04", { note: "rano" });
    installTestJournal(wrap(journal));
    const failure = await saveEntry("2025-03-04", input({ note: "wieczorem" })).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(NothingWritten);
    expect(failure).not.toBeInstanceOf(JournalConflict);
    expect(rowsOfDay("2025-03-04").filter((row) => row.note === "wieczorem")).toEqual([]);
  });

  it("fails before an owner is fixed, storing nothing", async () => {
    useLocalJournalForTests(async () => journal);
    await expect(saveEntry("2025-03-04", input())).rejects.toThrow("Wybierz dziennik.");
    expect(rowsOfDay("2025-03-04")).toEqual([]);
  });

  it("passes a refusal of the schema on unchanged", async () => {
    await expect(saveEntry("2025-03-04", input({ mood: 6 }))).rejects.toThrow(/CHECK constraint failed/);
    expect(rowsOfDay("2025-03-04")).toEqual([]);
  });
});

describe("saveEntry over a change made elsewhere", () => {
  it("saves when the entry is as the screen read it, and the answer carries the new last change", async () => {
    vi.setSystemTime(new Date("2025-03-04T07:00:00.000Z"));
    const first = await saveEntry("2025-03-04", input({ note: "rano" }), null);
    vi.setSystemTime(new Date("2025-03-04T08:00:00.000Z"));
    const second = await saveEntry("2025-03-04", input({ note: "później" }), first.updatedAt);
    expect(second.updatedAt).toBe("2025-03-04T08:00:00.000Z");
    expect(rowsOfDay("2025-03-04")).toMatchObject([{ note: "później" }]);
  });

  it.each([
    ["changed since the screen read it", "2025-01-01T07:00:00.000Z"],
    // Another device whose clock runs behind writes an older time than the screen read.
    ["changed by a device whose clock is behind", "2025-01-01T09:00:00.000Z"],
    ["added after the screen found none", null],
  ])("refuses an entry %s, leaving the other device's values", async (_case, seen) => {
    insertRow("2025-03-04", { note: "z telefonu", updated_at: "2025-01-01T08:00:00.000Z" });
    const failure = await saveEntry("2025-03-04", input({ note: "z komputera" }), seen).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(JournalConflict);
    expect((failure as Error).message).toBe(CHANGED_ELSEWHERE);
    expect(rowsOfDay("2025-03-04")).toMatchObject([{ note: "z telefonu", updated_at: "2025-01-01T08:00:00.000Z" }]);
  });
});

describe("reading entries", () => {
  it("reads flags as booleans, and missing note and tags as empty", async () => {
    insertRow("2025-03-04", { rescue_med: 0, workout: 2, walk: 1, sleep_hours: 6.5 });
    // The local schema refuses NULL in both columns; another journal may still answer with it.
    expect(() => insertRow("2025-03-05", { note: null })).toThrow(/NOT NULL constraint failed/);
    expect(() => insertRow("2025-03-05", { custom_tags: null })).toThrow(/NOT NULL constraint failed/);
    installTestJournal({
      persistent: true,
      select: async <T extends Row>(sql: string, params?: readonly SqlParam[]) =>
        (await journal.select(sql, params)).map((row): Row => ({ ...row, note: null, custom_tags: null })) as T[],
      execute: (sql, params) => journal.execute(sql, params),
    });

    expect(await readEntry("2025-03-04")).toMatchObject({
      rescueMed: false,
      workout: true,
      walk: true,
      sleepHours: 6.5,
      note: "",
      customTags: [],
    });
  });

  it("reads ranges with both ends included, oldest first", async () => {
    for (const day of ["2025-03-05", "2025-03-01", "2025-03-03", "2025-03-02", "2025-03-04"]) insertRow(day);
    insertRow("2025-03-03", { deleted_at: "2025-03-03T12:00:00.000Z", mood: 1 });

    const days = (entries: { day: string }[]) => entries.map((entry) => entry.day);
    expect(days(await readEntries("2025-03-02", "2025-03-04"))).toEqual(["2025-03-02", "2025-03-03", "2025-03-04"]);
    expect(days(await readEntries("2025-03-03", "2025-03-03"))).toEqual(["2025-03-03"]);
    expect(await readEntries("2025-03-04", "2025-03-02")).toEqual([]);
    expect(days(await readAllEntries())).toEqual([
      "2025-03-01",
      "2025-03-02",
      "2025-03-03",
      "2025-03-04",
      "2025-03-05",
    ]);
    expect((await readAllEntries()).every((entry) => entry.mood === 3 && entry.deletedAt === null)).toBe(true);
  });
});
