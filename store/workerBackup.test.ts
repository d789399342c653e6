// The browser journal's backup checks on SQLite's WebAssembly build, as the worker runs them.
import { beforeAll, beforeEach, afterEach, describe, expect, it } from "vitest";
import { createHash } from "node:crypto";
import sqlite3InitModule, { type Database, type Sqlite3Static } from "@sqlite.org/sqlite-wasm";
import { journalMigrations, migrate } from "./migrate";
import { checkBackup, exportJournal, replaceJournal } from "./workerBackup";

let sqlite3: Sqlite3Static;
let live: Database;
const LAST = journalMigrations[journalMigrations.length - 1].version;

beforeAll(async () => {
  sqlite3 = await sqlite3InitModule();
});

const migrated = (db: Database, migrations = journalMigrations) =>
  migrate({ exec: (sql) => void db.exec(sql), value: (sql) => db.selectValue(sql) }, migrations);

function journal(note: string): Database {
  const db = new sqlite3.oo1.DB(":memory:", "c");
  migrated(db);
  db.exec({
    sql: `INSERT INTO day_entries (id, day, mood, anxiety, note, created_at, updated_at, custom_tags)
          VALUES (?1, '2026-12-01', 4, 2, ?2, '2026-12-01T08:00:00.000Z', '2026-12-01T08:00:00.000Z', '["joga"]')`,
    bind: [`id-${note}`, note],
  });
  db.exec("INSERT INTO settings (key, value) VALUES ('reminder', '20:00')");
  return db;
}

/** The bytes of a journal after `change`, as a file would hold them. */
function fileOf(change: (db: Database) => void = () => {}, note = "z kopii"): Uint8Array {
  const db = journal(note);
  try {
    change(db);
    return exportJournal(sqlite3, db);
  } finally {
    db.close();
  }
}

/** The desktop program's way of recording the same scripts: a tracking table with SHA-384s. */
function asDesktopJournal(db: Database, applied = journalMigrations.length): void {
  db.exec(`CREATE TABLE _sqlx_migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL, execution_time BIGINT NOT NULL)`);
  for (const m of journalMigrations.slice(0, applied)) {
    db.exec({
      sql: "INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time) VALUES (?1, ?2, TRUE, ?3, 0)",
      bind: [m.version, m.name, new Uint8Array(createHash("sha384").update(m.sql).digest())],
    });
  }
  db.exec("PRAGMA user_version = 0");
}

const contents = (db: Database) =>
  ["day_entries", "settings", "thoughts", "messages", "activity_tags"].map((table) =>
    db.exec(`SELECT * FROM ${table} ORDER BY rowid`, { rowMode: "object", returnValue: "resultRows" }),
  );

/** The bytes of a journal built from nothing with `before` run first, for a file's own settings. */
function builtWith(before: string): Uint8Array {
  const db = new sqlite3.oo1.DB(":memory:", "c");
  try {
    if (before) db.exec(before);
    migrated(db);
    db.exec(`INSERT INTO day_entries (id, day, mood, anxiety, note, created_at, updated_at, custom_tags)
             VALUES ('id-z kopii', '2026-12-01', 4, 2, 'z kopii', '2026-12-01T08:00:00.000Z', '2026-12-01T08:00:00.000Z', '["joga"]')`);
    db.exec("INSERT INTO settings (key, value) VALUES ('reminder', '20:00')");
    return exportJournal(sqlite3, db);
  } finally {
    db.close();
  }
}

const schemaOf = (db: Database) =>
  db.exec("SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name", {
    rowMode: "array",
    returnValue: "resultRows",
  });

/** The entries' table made again by hand with `mood` as given and no CHECKs; `then` runs on it. */
const rebuiltEntries =
  (mood: string, then = "") =>
  (db: Database) =>
    db.exec(`CREATE TABLE nowe (id TEXT PRIMARY KEY NOT NULL, day TEXT NOT NULL, ${mood}, anxiety INTEGER NOT NULL,
      legacy_mood_10 INTEGER, legacy_anxiety_10 INTEGER, sleep_hours REAL, rescue_med INTEGER NOT NULL DEFAULT 0,
      workout INTEGER NOT NULL DEFAULT 0, walk INTEGER NOT NULL DEFAULT 0, note TEXT NOT NULL DEFAULT '',
      created_at TEXT NOT NULL, updated_at TEXT NOT NULL, deleted_at TEXT, dirty INTEGER NOT NULL DEFAULT 1,
      custom_tags TEXT NOT NULL DEFAULT '[]');
    INSERT INTO nowe SELECT * FROM day_entries; DROP TABLE day_entries; ALTER TABLE nowe RENAME TO day_entries; ${then}
    CREATE UNIQUE INDEX day_entries_one_per_day ON day_entries (day) WHERE deleted_at IS NULL;
    CREATE INDEX day_entries_dirty ON day_entries (dirty) WHERE dirty = 1;`);

beforeEach(() => {
  live = journal("obecny");
});
afterEach(() => live.close());

// SQLite's WebAssembly build is slow to start on a busy machine; the checks themselves are quick.
describe("backup and restore in the browser's worker", { timeout: 30_000 }, () => {
  it("a copy out and back in gives the same journal, and the journal keeps taking writes", async () => {
    const saved = contents(live);
    const bytes = exportJournal(sqlite3, live);
    live.exec("DELETE FROM settings");
    live.exec("UPDATE day_entries SET note = 'po kopii'");

    const checked = await checkBackup(sqlite3, bytes);
    expect(checked.verdict).toBe("ok");
    replaceJournal(sqlite3, live, checked.staged!);
    checked.staged!.close();
    expect(contents(live)).toEqual(saved);
    live.exec("INSERT INTO settings (key, value) VALUES ('x', 'y')");
    expect(live.selectValue("PRAGMA integrity_check")).toBe("ok");
  });

  it.each([["a journal of the desktop program", asDesktopJournal]])("accepts %s", async (_, change) => {
    const checked = await checkBackup(sqlite3, fileOf(change));
    expect(checked.detail).toBeUndefined();
    expect(checked.verdict).toBe("ok");
    expect(checked.staged!.selectValue("PRAGMA user_version")).toBe(LAST);
    expect(checked.staged!.selectValue("SELECT note FROM day_entries")).toBe("z kopii");
    expect(schemaOf(checked.staged!)).toEqual(schemaOf(live));
    checked.staged!.close();
  });

  // Version 5 is the last before the tables of the exchange with the server.
  it.each([
    ["a browser journal at version 3", 3, false],
    ["a browser journal at version 5", 5, false],
    ["a desktop journal at version 5", 5, true],
  ])("accepts %s and brings it up to date on the way in", async (_, at, desktop) => {
    const old = new sqlite3.oo1.DB(":memory:", "c");
    migrated(old, journalMigrations.slice(0, at));
    old.exec(`INSERT INTO day_entries (id, day, mood, anxiety, created_at, updated_at)
              VALUES ('stary', '2020-05-05', ${at < 4 ? 10 : 5}, 1, '2020-05-05T08:00:00.000Z', '2020-05-05T08:00:00.000Z')`);
    if (desktop) asDesktopJournal(old, at);
    const bytes = exportJournal(sqlite3, old);
    old.close();
    const checked = await checkBackup(sqlite3, bytes);
    expect(checked.detail).toBeUndefined();
    expect(checked.verdict).toBe("ok");
    expect(checked.staged!.selectValue("PRAGMA user_version")).toBe(LAST);
    expect(checked.staged!.selectValue("SELECT mood || '/' || custom_tags FROM day_entries")).toBe("5/[]");
    expect(schemaOf(checked.staged!)).toEqual(schemaOf(live));
    replaceJournal(sqlite3, live, checked.staged!);
    checked.staged!.close();
    expect(live.selectValue("SELECT id FROM day_entries")).toBe("stary");
    live.exec("INSERT INTO sync_state (key, value) VALUES ('cursor', '0')");
    expect(live.selectValue("PRAGMA integrity_check")).toBe("ok");
  });

  it.each([
    [
      "in WAL mode",
      () => {
        const bytes = builtWith("");
        bytes[18] = bytes[19] = 2;
        return bytes;
      },
    ],
    ["on the desktop's smaller pages", () => builtWith("PRAGMA page_size = 4096")],
    ["on pages of 1024 bytes", () => builtWith("PRAGMA page_size = 1024")],
    ["with auto_vacuum", () => builtWith("PRAGMA auto_vacuum = FULL")],
  ])("restores a journal stored %s into one of its own kind", async (_, make) => {
    const bytes = make();
    const offered = bytes.slice();
    const pageSize = live.selectValue("PRAGMA page_size");
    const checked = await checkBackup(sqlite3, bytes);
    expect(checked.detail).toBeUndefined();
    expect(bytes).toEqual(offered);
    replaceJournal(sqlite3, live, checked.staged!);
    checked.staged!.close();
    expect(contents(live)[0]).toEqual([expect.objectContaining({ note: "z kopii", mood: 4 })]);
    expect(live.selectValue("PRAGMA page_size")).toBe(pageSize);
    expect(live.selectValue("PRAGMA auto_vacuum")).toBe(0);
    expect(live.selectValue("PRAGMA integrity_check")).toBe("ok");
    const header = exportJournal(sqlite3, live);
    expect([header[18], header[19]]).toEqual([1, 1]);
    const fresh = new sqlite3.oo1.DB(":memory:", "c");
    migrated(fresh);
    expect(schemaOf(live)).toEqual(schemaOf(fresh));
    fresh.close();
  });

  it("gives up on a file that takes longer than its time limit", async () => {
    const bytes = fileOf((db) =>
      db.exec(`WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)
        INSERT INTO day_entries (id, day, mood, anxiety, created_at, updated_at) SELECT 'id' || i, 'd' || i, 3, 3, 't', 't' FROM n`),
    );
    expect((await checkBackup(sqlite3, bytes, journalMigrations, 0)).verdict).toBe("foreign");
    const inTime = await checkBackup(sqlite3, bytes);
    expect(inTime.verdict).toBe("ok");
    inTime.staged!.close();
  });

  const text = new TextEncoder().encode("\uFEFFdata;nastrój (1-5)\r\n2026-12-01;4\r\n");
  const damaged = () => {
    const bytes = fileOf((db) => {
      for (let i = 0; i < 200; i++) db.exec(`INSERT INTO settings (key, value) VALUES ('k${i}', '${"x".repeat(100)}')`);
    });
    // Page 2, a b-tree page: its header and first cells overwritten.
    const pageSize = (bytes[16] << 8) | bytes[17];
    bytes.fill(0x5a, pageSize, pageSize + 64);
    return bytes;
  };
  it.each([
    ["a text file", () => text, "foreign"],
    ["an empty file", () => new Uint8Array(), "foreign"],
    [
      "another SQLite database",
      () => {
        const db = new sqlite3.oo1.DB(":memory:", "c");
        db.exec("CREATE TABLE notes (body TEXT)");
        const bytes = exportJournal(sqlite3, db);
        db.close();
        return bytes;
      },
      "foreign",
    ],
    ["damaged pages", damaged, "damaged"],
    ["a newer browser journal", () => fileOf((db) => db.exec(`PRAGMA user_version = ${LAST + 1}`)), "newer"],
    [
      "a newer desktop journal",
      () =>
        fileOf((db) => {
          asDesktopJournal(db);
          db.exec(
            `INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time) VALUES (${LAST + 1}, 'x', TRUE, x'00', 0)`,
          );
        }),
      "newer",
    ],
    [
      "an edited script",
      () =>
        fileOf((db) => {
          asDesktopJournal(db);
          db.exec("UPDATE _sqlx_migrations SET checksum = x'0102' WHERE version = 2");
        }),
      "modified",
    ],
    ["a missing table", () => fileOf((db) => db.exec("DROP TABLE thoughts")), "incomplete"],
    ["a missing column", () => fileOf((db) => db.exec("ALTER TABLE messages DROP COLUMN sent_at")), "incomplete"],
    // Files made to lose what is saved after them, or to drop the schema's rules.
    [
      "a trigger on the entries",
      () =>
        fileOf((db) =>
          db.exec(
            "CREATE TRIGGER zjadacz AFTER INSERT ON day_entries BEGIN DELETE FROM day_entries WHERE id = new.id; END",
          ),
        ),
      "modified",
    ],
    [
      "the entries as a view",
      () =>
        fileOf((db) =>
          db.exec(`ALTER TABLE day_entries RENAME TO schowek;
      CREATE VIEW day_entries AS SELECT * FROM schowek;
      CREATE TRIGGER w_miejsce INSTEAD OF INSERT ON day_entries BEGIN SELECT 1; END`),
        ),
      "modified",
    ],
    ["the entries rebuilt with mood as text", () => fileOf(rebuiltEntries("mood TEXT NOT NULL")), "modified"],
    ["the entries rebuilt without checks", () => fileOf(rebuiltEntries("mood INTEGER NOT NULL")), "modified"],
    [
      // The rows moved while the index was out of the schema: only a full check compares them.
      "an index that disagrees with its table",
      () =>
        fileOf((db) =>
          db.exec(`CREATE TEMP TABLE kept AS SELECT * FROM sqlite_schema WHERE name = 'day_entries_one_per_day';
      PRAGMA writable_schema = ON;
      DELETE FROM sqlite_schema WHERE name = 'day_entries_one_per_day';
      PRAGMA writable_schema = RESET;
      UPDATE day_entries SET day = '2026-11-30';
      PRAGMA writable_schema = ON;
      INSERT INTO sqlite_schema SELECT * FROM kept;
      PRAGMA writable_schema = RESET;`),
        ),
      "damaged",
    ],
    [
      "a mood of 9 behind the checks' back",
      () => fileOf((db) => db.exec("PRAGMA ignore_check_constraints = ON; UPDATE day_entries SET mood = 9")),
      "damaged",
    ],
    [
      "two live entries on one day",
      () =>
        fileOf((db) =>
          db.exec(`DROP INDEX day_entries_one_per_day;
      CREATE INDEX day_entries_one_per_day ON day_entries (day) WHERE deleted_at IS NULL;
      INSERT INTO day_entries (id, day, mood, anxiety, created_at, updated_at) VALUES ('drugi', '2026-12-01', 1, 1, 't', 't')`),
        ),
      "modified",
    ],
    ["an extra table", () => fileOf((db) => db.exec("CREATE TABLE notatki (body TEXT)")), "modified"],
    ["an extra index", () => fileOf((db) => db.exec("CREATE INDEX thoughts_body ON thoughts (body)")), "modified"],
    [
      "a desktop history skipping a script",
      () =>
        fileOf((db) => {
          asDesktopJournal(db);
          db.exec("DELETE FROM _sqlx_migrations WHERE version = 3");
        }),
      "modified",
    ],
    [
      "an endless trigger on the desktop history",
      () => {
        const db = new sqlite3.oo1.DB(":memory:", "c");
        migrated(db, journalMigrations.slice(0, 4));
        asDesktopJournal(db, 4);
        db.exec(`CREATE TRIGGER wieczny AFTER INSERT ON _sqlx_migrations BEGIN
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT count(*) FROM n; END`);
        const bytes = exportJournal(sqlite3, db);
        db.close();
        return bytes;
      },
      "modified",
    ],
  ])("refuses %s and leaves the journal as it was", async (_, make, verdict) => {
    const before = exportJournal(sqlite3, live);
    const checked = await checkBackup(sqlite3, make());
    expect(checked.verdict).toBe(verdict);
    expect(checked.staged).toBeUndefined();
    expect(exportJournal(sqlite3, live)).toEqual(before);
  });
});
