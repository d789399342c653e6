import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { journalMigrations, migrate } from "./migrate";
import { migratable, openRawJournal, type RawDatabase } from "./testing/sqliteJournal";

let dir: string;
let file: string;
const open: RawDatabase[] = [];

beforeEach(() => {
  dir = mkdtempSync(join(tmpdir(), "stillwren-migrate-"));
  file = join(dir, "stillwren.db");
});

afterEach(() => {
  for (const db of open.splice(0)) if (db.open) db.close();
  rmSync(dir, { recursive: true, force: true });
});

function openAt(migrations = journalMigrations) {
  const db = openRawJournal(file, migrations);
  open.push(db);
  return db;
}

const version = (db: RawDatabase) => db.pragma("user_version", { simple: true });
const LAST = 6;
const schema = (db: RawDatabase) =>
  db.prepare("SELECT type, name, sql FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%' ORDER BY name").all();

describe("the journal's scripts", () => {
  it("are every file of migrations/, versions 1 to 6 in order", () => {
    const files = readdirSync(new URL("../migrations/", import.meta.url)).filter((name) => name.endsWith(".sql"));
    expect(journalMigrations.map((m) => m.name)).toEqual(files.sort());
    expect(journalMigrations.map((m) => m.version)).toEqual([1, 2, 3, 4, 5, 6]);
  });
});

describe("upgrading a journal written at version 3", () => {
  function seedVersion3() {
    const old = openAt(journalMigrations.slice(0, 3));
    expect(version(old)).toBe(3);
    const entry = old.prepare(
      "INSERT INTO day_entries (id, day, mood, anxiety, sleep_hours, walk, note, created_at, updated_at, deleted_at, dirty)" +
        " VALUES (?, ?, ?, ?, 6.5, 1, ?, '2025-01-01T08:00:00.000Z', '2025-01-02T08:00:00.000Z', ?, 0)",
    );
    entry.run("a", "2025-01-01", 1, 10, "pierwszy", null);
    entry.run("b", "2025-01-02", 2, 9, "", null);
    entry.run("c", "2025-01-03", 7, 4, "", null);
    entry.run("d", "2025-01-03", 6, 5, "usunięty", "2025-01-03T09:00:00.000Z");
    old
      .prepare(
        "INSERT INTO messages (id, body, unlock_at, created_at, updated_at, sent_at) VALUES ('m', 'treść', 'u', 'c', 'c', 's')",
      )
      .run();
    old.prepare("INSERT INTO settings (key, value) VALUES ('reminder', '{}')").run();
    old.close();
  }

  it("keeps every row, halves the ratings as the script says and keeps the old ones beside them", () => {
    seedVersion3();
    const db = openAt();

    expect(version(db)).toBe(LAST);
    expect(
      db
        .prepare(
          "SELECT id, day, mood, anxiety, legacy_mood_10, legacy_anxiety_10, sleep_hours, walk, note, updated_at, deleted_at, dirty, custom_tags FROM day_entries ORDER BY id",
        )
        .all(),
    ).toEqual([
      {
        id: "a",
        day: "2025-01-01",
        mood: 1,
        anxiety: 5,
        legacy_mood_10: 1,
        legacy_anxiety_10: 10,
        sleep_hours: 6.5,
        walk: 1,
        note: "pierwszy",
        updated_at: "2025-01-02T08:00:00.000Z",
        deleted_at: null,
        dirty: 0,
        custom_tags: "[]",
      },
      {
        id: "b",
        day: "2025-01-02",
        mood: 1,
        anxiety: 5,
        legacy_mood_10: 2,
        legacy_anxiety_10: 9,
        sleep_hours: 6.5,
        walk: 1,
        note: "",
        updated_at: "2025-01-02T08:00:00.000Z",
        deleted_at: null,
        dirty: 0,
        custom_tags: "[]",
      },
      {
        id: "c",
        day: "2025-01-03",
        mood: 4,
        anxiety: 2,
        legacy_mood_10: 7,
        legacy_anxiety_10: 4,
        sleep_hours: 6.5,
        walk: 1,
        note: "",
        updated_at: "2025-01-02T08:00:00.000Z",
        deleted_at: null,
        dirty: 0,
        custom_tags: "[]",
      },
      {
        id: "d",
        day: "2025-01-03",
        mood: 3,
        anxiety: 3,
        legacy_mood_10: 6,
        legacy_anxiety_10: 5,
        sleep_hours: 6.5,
        walk: 1,
        note: "usunięty",
        updated_at: "2025-01-02T08:00:00.000Z",
        deleted_at: "2025-01-03T09:00:00.000Z",
        dirty: 0,
        custom_tags: "[]",
      },
    ]);
    expect(db.prepare("SELECT id, sent_at FROM messages").all()).toEqual([{ id: "m", sent_at: "s" }]);
    expect(db.prepare("SELECT key FROM settings").all()).toEqual([{ key: "reminder" }]);
    expect(db.prepare("SELECT COUNT(*) AS n FROM activity_tags").get()).toEqual({ n: 0 });
    // The exchange's tables came with the last script, empty.
    for (const table of ["sync_rows", "sync_others", "sync_state"]) {
      expect(db.prepare(`SELECT COUNT(*) AS n FROM ${table}`).get()).toEqual({ n: 0 });
    }
    // The one-per-day rule came back with the rebuilt table.
    expect(() =>
      db
        .prepare(
          "INSERT INTO day_entries (id, day, mood, anxiety, created_at, updated_at) VALUES ('e', '2025-01-03', 3, 3, 't', 't')",
        )
        .run(),
    ).toThrow(/UNIQUE constraint failed: day_entries\.day/);
  });

  it("ends with the same schema as a journal created at the last version", () => {
    seedVersion3();
    const upgraded = schema(openAt());
    rmSync(file);
    expect(upgraded).toEqual(schema(openAt()));
  });

  it("leaves a journal already at the last version alone", () => {
    const db = openAt();
    db.prepare("INSERT INTO settings (key, value) VALUES ('k', 'v')").run();
    const before = schema(db);
    migrate(migratable(db));
    expect(version(db)).toBe(LAST);
    expect(schema(db)).toEqual(before);
    expect(db.prepare("SELECT * FROM settings").all()).toEqual([{ key: "k", value: "v" }]);
  });
});

describe("a failing script", () => {
  const extra = (version: number, sql: string) => ({ version, name: `000${version}_extra.sql`, sql });

  it.each([
    ["a statement after a change fails", extra(7, "CREATE TABLE later (x); INSERT INTO missing VALUES (1);")],
    ["a constraint refuses an update", extra(7, "CREATE TABLE later (x); UPDATE day_entries SET mood = 9;")],
    ["the script is not SQL", extra(7, "CREATE TABLE later (x); this is not sql;")],
  ])("is rolled back when %s: version and schema stay as they were", (_what, failing) => {
    const db = openAt();
    db.prepare(
      "INSERT INTO day_entries (id, day, mood, anxiety, created_at, updated_at) VALUES ('e', '2025-01-03', 3, 3, 't', 't')",
    ).run();
    const before = schema(db);

    expect(() => migrate(migratable(db), [...journalMigrations, failing])).toThrow();

    expect(db.inTransaction).toBe(false);
    expect(version(db)).toBe(LAST);
    expect(schema(db)).toEqual(before);
    expect(db.prepare("SELECT id, mood FROM day_entries").all()).toEqual([{ id: "e", mood: 3 }]);
  });

  it("keeps the versions before it, and the next opening tries it again", () => {
    const db = openAt();
    const seven = extra(7, "CREATE TABLE seven (x);");
    const broken = extra(8, "CREATE TABLE eight (x); INSERT INTO missing VALUES (1);");
    expect(() => migrate(migratable(db), [...journalMigrations, seven, broken])).toThrow(/no such table: missing/);
    expect(version(db)).toBe(7);
    expect(schema(db).map((row) => row.name)).toContain("seven");
    expect(schema(db).map((row) => row.name)).not.toContain("eight");

    migrate(migratable(db), [...journalMigrations, seven, extra(8, "CREATE TABLE eight (x);")]);
    expect(version(db)).toBe(8);
    expect(schema(db).map((row) => row.name)).toContain("eight");
  });

  it("fails the opening and leaves the file at its old version", () => {
    openAt(journalMigrations.slice(0, 3)).close();
    const broken = { ...journalMigrations[3], sql: `${journalMigrations[3].sql}\nINSERT INTO missing VALUES (1);` };
    expect(() =>
      openRawJournal(file, [...journalMigrations.slice(0, 3), broken, ...journalMigrations.slice(4)]),
    ).toThrow(/no such table: missing/);
    const db = openAt(journalMigrations.slice(0, 3));
    expect(version(db)).toBe(3);
    expect(db.prepare("SELECT name FROM pragma_table_info('day_entries') WHERE name = 'legacy_mood_10'").all()).toEqual(
      [],
    );
  });
});
