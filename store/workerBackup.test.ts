// The browser journal's backup checks on SQLite's WebAssembly build, as the worker runs them.
import { beforeAll, beforeEach, afterEach, describe, expect, it } from "vitest";
import { createHash } from "node:crypto";
import sqlite3InitModule, { type Database, type Sqlite3Static } from "@sqlite.org/sqlite-wasm";
import { journalMigrations, migrate } from "./migrate";
import { checkBackup, exportJournal, replaceJournal } from "./workerBackup";

let sqlite3: Sqlite3Static;
let live: Database;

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
function asDesktopJournal(db: Database): void {
  db.exec(`CREATE TABLE _sqlx_migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL,
    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL,
    checksum BLOB NOT NULL, execution_time BIGINT NOT NULL)`);
  for (const m of journalMigrations) {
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

  it.each([
    ["a journal of the desktop program", asDesktopJournal],
  ])("accepts %s", async (_, change) => {
    const checked = await checkBackup(sqlite3, fileOf(change));
    expect(checked.verdict).toBe("ok");
    expect(checked.staged!.selectValue("PRAGMA user_version")).toBe(5);
    expect(checked.staged!.selectValue("SELECT note FROM day_entries")).toBe("z kopii");
    checked.staged!.close();
  });

  it("accepts an older journal and brings it up to date on the way in", async () => {
    const old = new sqlite3.oo1.DB(":memory:", "c");
    migrated(old, journalMigrations.slice(0, 3));
    old.exec(`INSERT INTO day_entries (id, day, mood, anxiety, created_at, updated_at)
              VALUES ('stary', '2020-05-05', 10, 1, '2020-05-05T08:00:00.000Z', '2020-05-05T08:00:00.000Z')`);
    const bytes = exportJournal(sqlite3, old);
    old.close();
    const checked = await checkBackup(sqlite3, bytes);
    expect(checked.verdict).toBe("ok");
    expect(checked.staged!.selectValue("PRAGMA user_version")).toBe(5);
    expect(checked.staged!.selectValue("SELECT mood || '/' || legacy_mood_10 || '/' || custom_tags FROM day_entries")).toBe("5/10/[]");
    checked.staged!.close();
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
    ["another SQLite database", () => {
      const db = new sqlite3.oo1.DB(":memory:", "c");
      db.exec("CREATE TABLE notes (body TEXT)");
      const bytes = exportJournal(sqlite3, db);
      db.close();
      return bytes;
    }, "foreign"],
    ["damaged pages", damaged, "damaged"],
    ["a newer browser journal", () => fileOf((db) => db.exec("PRAGMA user_version = 6")), "newer"],
    ["a newer desktop journal", () => fileOf((db) => {
      asDesktopJournal(db);
      db.exec("INSERT INTO _sqlx_migrations (version, description, success, checksum, execution_time) VALUES (6, 'x', TRUE, x'00', 0)");
    }), "newer"],
    ["an edited script", () => fileOf((db) => {
      asDesktopJournal(db);
      db.exec("UPDATE _sqlx_migrations SET checksum = x'0102' WHERE version = 2");
    }), "modified"],
    ["a missing table", () => fileOf((db) => db.exec("DROP TABLE thoughts")), "incomplete"],
    ["a missing column", () => fileOf((db) => db.exec("ALTER TABLE messages DROP COLUMN sent_at")), "incomplete"],
  ])("refuses %s and leaves the journal as it was", async (_, make, verdict) => {
    const before = exportJournal(sqlite3, live);
    const checked = await checkBackup(sqlite3, make());
    expect(checked.verdict).toBe(verdict);
    expect(checked.staged).toBeUndefined();
    expect(exportJournal(sqlite3, live)).toEqual(before);
  });
});
