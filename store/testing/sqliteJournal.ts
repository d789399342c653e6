// A journal on a real SQLite (better-sqlite3) for Node tests, migrated by the browser
// back-end's own routine. Never imported by page code.
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { beforeEach, onTestFinished } from "vitest";
import { fixJournalOwner, useLocalJournalForTests } from "../journal";
import type { JournalDb, Row, SqlParam } from "../journalDb";
import { journalMigrations, type MigratableDb, type Migration, migrate } from "../migrate";

export type { Migration };

// better-sqlite3 ships no type declarations; this is the part the tests use.
export interface RawStatement {
  readonly reader: boolean;
  all(...params: unknown[]): Row[];
  get(...params: unknown[]): Row | undefined;
  run(...params: unknown[]): { changes: number };
}

export interface RawDatabase {
  readonly open: boolean;
  readonly inTransaction: boolean;
  prepare(sql: string): RawStatement;
  exec(sql: string): void;
  pragma(source: string, options?: { simple?: boolean }): unknown;
  transaction<F extends (...args: never[]) => unknown>(fn: F): F;
  close(): void;
}

type DatabaseConstructor = new (file: string, options?: { readonly?: boolean }) => RawDatabase;

const Database = createRequire(import.meta.url)("better-sqlite3") as DatabaseConstructor;

/** The schema scripts, as the worker applies them. */
export function readMigrations(): Migration[] {
  return [...journalMigrations];
}

/** `raw` as the migration routine sees a connection. */
export function migratable(raw: RawDatabase): MigratableDb {
  return {
    exec: (sql) => raw.exec(sql),
    value: (sql) => {
      const row = raw.prepare(sql).get();
      return row === undefined ? undefined : Object.values(row)[0];
    },
  };
}

/** A bare connection to `file`, migrated up to `migrations` (all of them unless told). */
export function openRawJournal(file = ":memory:", migrations: readonly Migration[] = journalMigrations): RawDatabase {
  const raw = new Database(file);
  try {
    migrate(migratable(raw), migrations);
  } catch (error) {
    raw.close();
    throw error;
  }
  return raw;
}

/** "$3" and "?3" name the same parameter; better-sqlite3 knows only the second. */
export function sqliteText(sql: string): string {
  return sql.replace(/\$(\d+)/g, "?$1");
}

function highestParameter(sql: string): number {
  let highest = 0;
  for (const match of sql.matchAll(/\?(\d+)/g)) highest = Math.max(highest, Number(match[1]));
  return highest;
}

// Numbered parameters are named ("1", "2", ...) to better-sqlite3, so they bind from an object.
function bindings(sql: string, params: readonly SqlParam[]): unknown[] {
  const highest = highestParameter(sql);
  // The browser's SQLite refuses surplus values; so does this one, to catch a wrong list early.
  if (params.length > highest) throw new RangeError("Too many parameter values were provided");
  if (highest === 0) return [];
  return [Object.fromEntries(params.map((value, i) => [String(i + 1), value]))];
}

const totalChanges = (raw: RawDatabase): number =>
  Number(Object.values(raw.prepare("SELECT total_changes()").get() ?? {})[0]);

export interface SqliteJournal extends JournalDb {
  /** The connection itself, for tests that set up or inspect rows directly. */
  readonly raw: RawDatabase;
  close(): void;
}

export function openSqliteJournal(file = ":memory:", options: { readonly?: boolean } = {}): SqliteJournal {
  const raw = options.readonly ? new Database(file, { readonly: true }) : openRawJournal(file);

  return {
    persistent: true,
    raw,
    async select<T extends Row = Row>(sql: string, params: readonly SqlParam[] = []): Promise<T[]> {
      const text = sqliteText(sql);
      return raw.prepare(text).all(...bindings(text, params)) as T[];
    },
    async execute(sql: string, params: readonly SqlParam[] = []): Promise<number> {
      const text = sqliteText(sql);
      const statement = raw.prepare(text);
      // better-sqlite3 answers an earlier write's count for a statement that writes none, as SQLite does.
      const before = totalChanges(raw);
      const { changes } = statement.run(...bindings(text, params));
      return totalChanges(raw) === before ? 0 : changes;
    },
    close: () => raw.close(),
  };
}

/** Puts `journal` behind `openJournal` as the local journal, with the owner fixed. */
export function installTestJournal(journal: JournalDb): void {
  useLocalJournalForTests(async () => journal);
  fixJournalOwner(null);
}

/**
 * Gives each test of the file (or of the `describe` it is called in) a fresh journal in memory,
 * installed behind `openJournal`. The answer stands for the current test's journal; a test that
 * puts a wrapper in front of it installs that itself, in its own `beforeEach`.
 */
export function useTestJournal(): SqliteJournal {
  let current: SqliteJournal | null = null;
  const now = (): SqliteJournal => {
    if (!current) throw new Error("the test journal is there only while a test runs");
    return current;
  };
  beforeEach(() => {
    const journal = openSqliteJournal();
    current = journal;
    installTestJournal(journal);
    // After every afterEach, so what those still unmount or read finds the journal open.
    onTestFinished(() => {
      journal.close();
      if (current === journal) current = null;
    });
  });
  return {
    get persistent() {
      return now().persistent;
    },
    get raw() {
      return now().raw;
    },
    select<T extends Row = Row>(sql: string, params?: readonly SqlParam[]) {
      return now().select<T>(sql, params);
    },
    execute: (sql, params) => now().execute(sql, params),
    close: () => now().close(),
  };
}

/**
 * A journal whose file has become unwritable, as on a read-only disk: reads work and every
 * change fails with SQLite's own error. `seed` fills it first, through the module operations.
 * Closed, and its file removed, when the test ends.
 */
export async function openReadOnlyJournal(
  seed: (journal: SqliteJournal) => unknown = () => {},
): Promise<SqliteJournal> {
  const folder = mkdtempSync(join(tmpdir(), "stillwren-readonly-"));
  const file = join(folder, "stillwren.db");
  const writable = openSqliteJournal(file);
  installTestJournal(writable);
  try {
    await seed(writable);
  } finally {
    writable.close();
  }
  const journal = openSqliteJournal(file, { readonly: true });
  installTestJournal(journal);
  const readOnly = {
    ...journal,
    close() {
      journal.close();
      rmSync(folder, { recursive: true, force: true });
    },
  };
  onTestFinished(() => readOnly.close());
  return readOnly;
}
