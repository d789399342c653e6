// The browser journal's backup and restore, inside the database worker: a consistent copy out
// as bytes, and a file's bytes checked in memory before they may replace the journal. Kept apart
// from the worker so Node tests can run it on the same SQLite WebAssembly build.
import type { Database, Sqlite3Static } from "@sqlite.org/sqlite-wasm";
import type { RestoreVerdict } from "./device/device";
import { CodedError } from "./errorCodes";
import { journalMigrations, migrate, type Migration } from "./migrate";

const TRACKING_TABLE = "_sqlx_migrations";

/** A consistent copy of the whole database: SQLite's own serialisation, in one read. */
export function exportJournal(sqlite3: Sqlite3Static, db: Database): Uint8Array {
  return sqlite3.capi.sqlite3_js_db_export(db);
}

// A file the program wrote checks in well under a second; anything slower is no journal.
const CHECK_TIME_LIMIT_MS = 30_000;
const BACKUP_SCHEMA = "backup";
// The desktop program's history table, as it creates it: a backup from there brings one.
const CREATE_TRACKING_TABLE =
  "CREATE TABLE _sqlx_migrations (version BIGINT PRIMARY KEY, description TEXT NOT NULL," +
  " installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, success BOOLEAN NOT NULL," +
  " checksum BLOB NOT NULL, execution_time BIGINT NOT NULL)";

class Refused extends Error {
  constructor(
    readonly verdict: RestoreVerdict,
    detail: string,
  ) {
    super(detail);
  }
}

/**
 * A connection in memory where nothing a file brings runs: no triggers, views, extensions or
 * schema functions with side effects, and every statement stops at `deadline`.
 */
function hardened(sqlite3: Sqlite3Static, deadline: number, limit: { reached: boolean }): Database {
  const { capi } = sqlite3;
  const db = new sqlite3.oo1.DB(":memory:", "c");
  capi.sqlite3_db_config(db, capi.SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, 0);
  capi.sqlite3_db_config(db, capi.SQLITE_DBCONFIG_ENABLE_VIEW, 0, 0);
  capi.sqlite3_db_config(db, capi.SQLITE_DBCONFIG_DEFENSIVE, 1, 0);
  capi.sqlite3_db_config(db, capi.SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, 0);
  capi.sqlite3_db_config(db, capi.SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, 0);
  capi.sqlite3_progress_handler(
    db,
    1000,
    () => {
      if (Date.now() >= deadline) limit.reached = true;
      return limit.reached ? 1 : 0;
    },
    0,
  );
  return db;
}

/** Attaches a read-only database holding `bytes` to `db` as BACKUP_SCHEMA. */
function attachBytes(sqlite3: Sqlite3Static, db: Database, bytes: Uint8Array): void {
  db.exec(`ATTACH ':memory:' AS ${BACKUP_SCHEMA}`);
  if (bytes.length === 0) return;
  const { capi, wasm } = sqlite3;
  const image = bytes.slice();
  // A WAL file reads the same in rollback mode; memory offers no WAL to read it through.
  if (image.length > 19 && image[18] === 2 && image[19] === 2) image[18] = image[19] = 1;
  const pointer = wasm.allocFromTypedArray(image);
  const rc = capi.sqlite3_deserialize(
    db,
    BACKUP_SCHEMA,
    pointer,
    image.length,
    image.length,
    capi.SQLITE_DESERIALIZE_FREEONCLOSE | capi.SQLITE_DESERIALIZE_READONLY,
  );
  if (rc !== 0) throw new Refused("foreign", `cannot read the file: ${capi.sqlite3_js_rc_str(rc) ?? rc}`);
}

async function sha384(text: string): Promise<Uint8Array> {
  return new Uint8Array(await crypto.subtle.digest("SHA-384", new TextEncoder().encode(text)));
}

const sameBytes = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((v, i) => v === b[i]);

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

/** How many of our scripts, in order, the attached file has had, and how it counts them. */
async function readHistory(
  db: Database,
  migrations: readonly Migration[],
): Promise<{ applied: number; tracked: boolean }> {
  const newest = migrations[migrations.length - 1].version;
  const kinds = db.selectValues(`SELECT type FROM ${BACKUP_SCHEMA}.sqlite_schema WHERE name = ?1 COLLATE NOCASE`, [
    TRACKING_TABLE,
  ]);
  if (kinds.length === 0) {
    const version = Number(db.selectValue(`PRAGMA ${BACKUP_SCHEMA}.user_version`) ?? 0);
    if (version > newest) throw new Refused("newer", `user_version ${version}`);
    if (version < 1) throw new Refused("foreign", "no migration history");
    return { applied: migrations.filter((m) => m.version <= version).length, tracked: false };
  }
  if (kinds.length !== 1 || kinds[0] !== "table") throw new Refused("modified", "the migration history is no table");
  // The desktop program's journal: each applied script with its SHA-384.
  let rows: [number, Uint8Array | string | null, number][];
  try {
    rows = db.exec(`SELECT version, checksum, success FROM ${BACKUP_SCHEMA}.${TRACKING_TABLE} ORDER BY version`, {
      rowMode: "array",
      returnValue: "resultRows",
    }) as [number, Uint8Array | string | null, number][];
  } catch (error) {
    throw new Refused("foreign", `unreadable migration history: ${messageOf(error)}`);
  }
  if (rows.length === 0) throw new Refused("foreign", "empty migration history");
  if (rows.some(([version]) => Number(version) > newest)) throw new Refused("newer", "a newer migration");
  for (const [version, checksum, success] of rows) {
    const ours = migrations.find((m) => m.version === Number(version));
    if (
      !ours ||
      !Number(success) ||
      !(checksum instanceof Uint8Array) ||
      !sameBytes(checksum, await sha384(ours.sql))
    ) {
      throw new Refused("modified", `migration ${version}`);
    }
  }
  // Our scripts run in order, so a history of ours is always their beginning, each once.
  if (rows.length > migrations.length || rows.some(([version], i) => Number(version) !== migrations[i].version)) {
    throw new Refused("modified", "the migration history is not our scripts in order");
  }
  return { applied: rows.length, tracked: true };
}

/** A schema text with its spacing made regular, however SQLite stored it. */
export function normalizedSql(sql: string | null): string {
  if (sql === null) return "(none)";
  return sql
    .trim()
    .replace(/\s+/g, " ")
    .replace(/ (?=[(),])/g, "")
    .replace(/([(,]) /g, "$1");
}

type SchemaObject = { type: string; table: string; sql: string };

function objectsOf(db: Database, schema: string): Map<string, SchemaObject> {
  const rows = db.exec(
    `SELECT type, name, tbl_name, sql FROM ${schema}.sqlite_schema WHERE name NOT LIKE 'sqlite\\_stat%' ESCAPE '\\'`,
    { rowMode: "array", returnValue: "resultRows" },
  ) as [string, string, string, string | null][];
  return new Map(rows.map(([type, name, table, sql]) => [name, { type, table, sql: normalizedSql(sql) }]));
}

/** Each column of `table` as declared: name, type, NOT NULL, default, key, hidden. */
const columnsOf = (db: Database, table: string, schema: string): string =>
  JSON.stringify(
    db.exec(`SELECT name, type, "notnull", dflt_value, pk, hidden FROM pragma_table_xinfo(?1, ?2) ORDER BY cid`, {
      bind: [table, schema],
      rowMode: "array",
      returnValue: "resultRows",
    }),
  );

const columnNames = (db: Database, table: string, schema: string): string[] =>
  db.selectValues("SELECT name FROM pragma_table_xinfo(?1, ?2) WHERE hidden = 0 ORDER BY cid", [
    table,
    schema,
  ]) as string[];

/**
 * The attached file's schema against the one our scripts made in `main`: the same tables,
 * columns, indexes and their texts (so their CHECKs), and nothing else.
 */
function compareSchema(sqlite3: Sqlite3Static, db: Database, tracked: boolean): void {
  const ours = objectsOf(db, "main");
  const theirs = objectsOf(db, BACKUP_SCHEMA);
  // The history table is what the desktop program made; only its columns are read.
  if (tracked) {
    const history = theirs.get(TRACKING_TABLE);
    const reference = new sqlite3.oo1.DB(":memory:", "c");
    try {
      reference.exec(CREATE_TRACKING_TABLE);
      if (
        history?.type !== "table" ||
        columnsOf(reference, TRACKING_TABLE, "main") !== columnsOf(db, TRACKING_TABLE, BACKUP_SCHEMA)
      ) {
        throw new Refused("modified", "the migration history differs");
      }
      for (const [name, object] of objectsOf(reference, "main"))
        ours.set(name, name === TRACKING_TABLE ? history : object);
    } finally {
      reference.close();
    }
  }
  // What is missing first: that file is a part of a journal rather than a changed one.
  for (const [name, object] of ours) {
    if (object.type !== "table") continue;
    const found = theirs.get(name);
    if (!found) throw new Refused("incomplete", `table ${name} is missing`);
    if (found.type !== "table") throw new Refused("modified", `${name} is a ${found.type}`);
    const have = new Set(columnNames(db, name, BACKUP_SCHEMA));
    const missing = columnNames(db, name, "main").find((column) => !have.has(column));
    if (missing) throw new Refused("incomplete", `column ${name}.${missing} is missing`);
  }
  for (const [name, object] of ours) {
    const found = theirs.get(name);
    if (!found || found.type !== object.type || found.table !== object.table) {
      throw new Refused("modified", `${object.type} ${name} is missing or changed`);
    }
    const inMain = name !== TRACKING_TABLE;
    if (object.type === "table" && inMain && columnsOf(db, name, "main") !== columnsOf(db, name, BACKUP_SCHEMA)) {
      throw new Refused("modified", `the columns of ${name} differ`);
    }
    if (found.sql !== object.sql) throw new Refused("modified", `the definition of ${name} differs`);
  }
  for (const [name, object] of theirs) {
    if (!ours.has(name)) throw new Refused("modified", `unexpected ${object.type} ${name}`);
  }
}

const quoted = (name: string) => `"${name.replaceAll('"', '""')}"`;

/** Every row of our journal tables, by the columns our schema names, under its constraints. */
function copyRows(db: Database): void {
  const tables = db.selectValues(
    `SELECT name FROM main.sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name`,
  ) as string[];
  db.exec("BEGIN");
  try {
    for (const table of tables) {
      // The rowid too: activity tags are listed in the order they were added.
      const names = ["rowid", ...columnNames(db, table, "main").map(quoted)].join(", ");
      db.exec(`INSERT INTO main.${quoted(table)} (${names}) SELECT ${names} FROM ${BACKUP_SCHEMA}.${quoted(table)}`);
    }
    db.exec("COMMIT");
  } catch (error) {
    db.exec("ROLLBACK");
    throw error;
  }
}

const migratable = (db: Database) => ({
  exec: (sql: string) => void db.exec(sql),
  value: (sql: string) => db.selectValue(sql),
});

/**
 * Checks a file's bytes as a backup of the journal: a sound SQLite database, a migration
 * history of our own scripts and none newer, and exactly the schema our first scripts make at
 * that version, with no triggers or views. Its rows are then copied, by the columns our schema
 * names, into a fresh journal built in memory by our scripts, which brings the rest of the
 * migrations; rows that break the schema's rules refuse the file. Nothing the file brings is
 * run, and the check stops at a time limit. Answers the verdict and, when it is "ok", the
 * fresh journal (rollback mode, this build's page size), which the caller closes.
 */
export async function checkBackup(
  sqlite3: Sqlite3Static,
  bytes: Uint8Array,
  migrations: readonly Migration[] = journalMigrations,
  timeLimitMs = CHECK_TIME_LIMIT_MS,
): Promise<{ verdict: RestoreVerdict; staged?: Database; detail?: string }> {
  const limit = { reached: false };
  const staged = hardened(sqlite3, Date.now() + timeLimitMs, limit);
  try {
    attachBytes(sqlite3, staged, bytes);
    try {
      const result = staged.selectValues(`PRAGMA ${BACKUP_SCHEMA}.integrity_check`);
      if (result.length !== 1 || result[0] !== "ok") throw new Refused("damaged", String(result[0]));
    } catch (error) {
      if (error instanceof Refused || limit.reached) throw error;
      const text = messageOf(error);
      throw new Refused(/not a database/i.test(text) ? "foreign" : "damaged", text);
    }
    const history = await readHistory(staged, migrations);
    // A fresh journal at the file's own version, with nothing attached while our scripts run.
    staged.exec(`DETACH ${BACKUP_SCHEMA}`);
    migrate(migratable(staged), migrations.slice(0, history.applied));
    attachBytes(sqlite3, staged, bytes);
    compareSchema(sqlite3, staged, history.tracked);
    try {
      copyRows(staged);
      staged.exec(`DETACH ${BACKUP_SCHEMA}`);
      migrate(migratable(staged), migrations);
    } catch (error) {
      if (limit.reached) throw error;
      throw new Refused("modified", `rows break the schema: ${messageOf(error)}`);
    }
    // The copy outlives this check's time limit.
    sqlite3.capi.sqlite3_progress_handler(staged, 0, 0, 0);
    return { verdict: "ok", staged };
  } catch (error) {
    staged.close();
    if (error instanceof Refused) return { verdict: error.verdict, detail: error.message };
    if (limit.reached) return { verdict: "foreign", detail: "the check ran out of time" };
    const text = messageOf(error);
    return { verdict: /not a database/i.test(text) ? "foreign" : "damaged", detail: text };
  }
}

/** Replaces the whole of `live` with `staged` in one write transaction of `live`. */
export function replaceJournal(sqlite3: Sqlite3Static, live: Database, staged: Database): void {
  const { capi } = sqlite3;
  const backup = capi.sqlite3_backup_init(live, "main", staged, "main");
  if (!backup) throw new CodedError("sql_failed", `cannot replace the journal: ${capi.sqlite3_errmsg(live)}`);
  const rc = capi.sqlite3_backup_step(backup, -1);
  const finished = capi.sqlite3_backup_finish(backup);
  if (rc !== capi.SQLITE_DONE)
    throw new CodedError("sql_failed", `cannot replace the journal: ${capi.sqlite3_js_rc_str(rc)}`);
  if (finished !== 0)
    throw new CodedError("sql_failed", `cannot replace the journal: ${capi.sqlite3_js_rc_str(finished)}`);
}
