// The browser journal's backup and restore, inside the database worker: a consistent copy out
// as bytes, and a file's bytes checked in memory before they may replace the journal. Kept apart
// from the worker so Node tests can run it on the same SQLite WebAssembly build.
import type { Database, Sqlite3Static } from "@sqlite.org/sqlite-wasm";
import type { RestoreVerdict } from "./journalDb";
import { journalMigrations, migrate, type Migration } from "./migrate";

const TRACKING_TABLE = "_sqlx_migrations";

/** A consistent copy of the whole database: SQLite's own serialisation, in one read. */
export function exportJournal(sqlite3: Sqlite3Static, db: Database): Uint8Array {
  return sqlite3.capi.sqlite3_js_db_export(db);
}

/** A database in memory holding `bytes`; the caller closes it. */
function fromBytes(sqlite3: Sqlite3Static, bytes: Uint8Array): Database {
  const db = new sqlite3.oo1.DB(":memory:", "c");
  if (bytes.length === 0) return db;
  const { capi, wasm } = sqlite3;
  const pointer = wasm.allocFromTypedArray(bytes);
  const rc = capi.sqlite3_deserialize(
    db,
    "main",
    pointer,
    bytes.length,
    bytes.length,
    capi.SQLITE_DESERIALIZE_FREEONCLOSE | capi.SQLITE_DESERIALIZE_RESIZEABLE,
  );
  if (rc !== 0) {
    db.close();
    throw new Error(`cannot read the file: ${capi.sqlite3_js_rc_str(rc) ?? rc}`);
  }
  return db;
}

async function sha384(text: string): Promise<Uint8Array> {
  return new Uint8Array(await crypto.subtle.digest("SHA-384", new TextEncoder().encode(text)));
}

const sameBytes = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((v, i) => v === b[i]);

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** What the migration history says against our scripts; sets `user_version` for `migrate`. */
async function checkHistory(db: Database, migrations: readonly Migration[]): Promise<RestoreVerdict> {
  const newest = migrations[migrations.length - 1].version;
  const tracked = db.selectValue(`SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name = '${TRACKING_TABLE}'`);
  if (!tracked) {
    const version = Number(db.selectValue("PRAGMA user_version") ?? 0);
    if (version > newest) return "newer";
    return version >= 1 ? "ok" : "foreign";
  }
  // The desktop program's journal: each applied script with its SHA-384.
  const rows = db.exec(`SELECT version, checksum, success FROM ${TRACKING_TABLE} ORDER BY version`, {
    rowMode: "array",
    returnValue: "resultRows",
  }) as [number, Uint8Array | string | null, number][];
  if (rows.length === 0) return "foreign";
  if (rows.some(([version]) => Number(version) > newest)) return "newer";
  for (const [version, checksum, success] of rows) {
    const ours = migrations.find((m) => m.version === Number(version));
    if (!ours || !Number(success) || !(checksum instanceof Uint8Array) || !sameBytes(checksum, await sha384(ours.sql))) {
      return "modified";
    }
  }
  db.exec(`PRAGMA user_version = ${Number(rows[rows.length - 1][0])}`);
  return "ok";
}

const columnsOf = (db: Database, table: string): string[] =>
  db.selectValues("SELECT name FROM pragma_table_info(?1)", [table]) as string[];

/**
 * Checks a file's bytes as a backup of the journal: a sound SQLite database, a migration
 * history of our own scripts and none newer, and every journal table with its columns once the
 * missing migrations are applied. Answers the verdict and, when it is "ok", the checked and
 * migrated copy, which the caller closes.
 */
export async function checkBackup(
  sqlite3: Sqlite3Static,
  bytes: Uint8Array,
  migrations: readonly Migration[] = journalMigrations,
): Promise<{ verdict: RestoreVerdict; staged?: Database; detail?: string }> {
  let staged: Database | null = null;
  const refuse = (verdict: RestoreVerdict, detail: string) => {
    staged?.close();
    return { verdict, detail };
  };
  try {
    staged = fromBytes(sqlite3, bytes);
  } catch (error) {
    return refuse("foreign", messageOf(error));
  }
  try {
    const result = staged.selectValues("PRAGMA integrity_check");
    if (result.length !== 1 || result[0] !== "ok") return refuse("damaged", String(result[0]));
  } catch (error) {
    const text = messageOf(error);
    return refuse(/not a database/i.test(text) ? "foreign" : "damaged", text);
  }
  let verdict: RestoreVerdict;
  try {
    verdict = await checkHistory(staged, migrations);
  } catch (error) {
    return refuse("foreign", messageOf(error));
  }
  if (verdict !== "ok") return refuse(verdict, "migration history");
  try {
    const db = staged;
    migrate({ exec: (sql) => void db.exec(sql), value: (sql) => db.selectValue(sql) }, migrations);
  } catch (error) {
    return refuse("modified", messageOf(error));
  }
  const reference = new sqlite3.oo1.DB(":memory:", "c");
  try {
    migrate({ exec: (sql) => void reference.exec(sql), value: (sql) => reference.selectValue(sql) }, migrations);
    const tables = reference.selectValues(
      `SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'`,
    ) as string[];
    for (const table of tables) {
      const have = new Set(columnsOf(staged, table));
      if (have.size === 0) return refuse("incomplete", `table ${table} is missing`);
      const missing = columnsOf(reference, table).find((column) => !have.has(column));
      if (missing) return refuse("incomplete", `column ${table}.${missing} is missing`);
    }
  } finally {
    reference.close();
  }
  return { verdict: "ok", staged };
}

/** Replaces the whole of `live` with `staged` in one write transaction of `live`. */
export function replaceJournal(sqlite3: Sqlite3Static, live: Database, staged: Database): void {
  const { capi } = sqlite3;
  const backup = capi.sqlite3_backup_init(live, "main", staged, "main");
  if (!backup) throw new Error(`cannot replace the journal: ${capi.sqlite3_errmsg(live)}`);
  const rc = capi.sqlite3_backup_step(backup, -1);
  const finished = capi.sqlite3_backup_finish(backup);
  if (rc !== capi.SQLITE_DONE) throw new Error(`cannot replace the journal: ${capi.sqlite3_js_rc_str(rc)}`);
  if (finished !== 0) throw new Error(`cannot replace the journal: ${capi.sqlite3_js_rc_str(finished)}`);
}
