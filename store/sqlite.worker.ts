// The browser journal's database worker: SQLite's WebAssembly build on a pool of OPFS access handles.
import sqlite3InitModule, { type Database, type Sqlite3Static } from "@sqlite.org/sqlite-wasm";
import { isWebJournal, LOCAL_WEB_JOURNAL } from "./device/journalFiles";
import type { StorageNotice } from "./device/device";
import { journalMigrations, migrate as migrateJournal } from "./migrate";
import { CodedError, failureOf, type WireFailure, wireFailureOf } from "./errorCodes";
import { journalProblemError } from "./journalProblem";
import { runStatement } from "./workerSql";
import { checkBackup, exportJournal, replaceJournal } from "./workerBackup";

export type WorkerRequest = {
  id: number;
  kind: "open" | "select" | "execute" | "exportBackup" | "checkBackup" | "restoreBackup" | "dropBackup" | "remove";
  /** The journal's file in the pool: LOCAL_WEB_JOURNAL, or an account's copy "/account-<uuid>.db". */
  file: string;
  sql?: string;
  params?: unknown[];
  /** checkBackup: the bytes of the file offered as a backup. */
  bytes?: Uint8Array;
};

/** `leftBehind`: rows written in memory that could not be carried into the stored journal. */
export type OpenResult = { persistent: boolean; notice?: StorageNotice; leftBehind?: number };

/** A failure carries the host's fields: its text, its code and, for the journal, its file. */
export type WorkerReply = { id: number; ok: true; result: unknown } | ({ id: number; ok: false } & WireFailure);

/** Sent unasked when this tab, which ran `file` in memory, has taken over the stored one. */
export type WorkerEvent = { event: "taken-over"; file: string; result: OpenResult };

const POOL_NAME = "stillwren";
// Each open journal takes a slot for its file and one for its rollback journal; a few spare
// slots let the next journal open without waiting for the pool to grow.
const SPARE_SLOTS = 4;
// After a reload the previous page's worker may still hold the pool's handles for a moment.
const HELD_POOL_PATIENCE_MS = 2000;
const HELD_POOL_PAUSE_MS = 100;
// A failed attempt must leave the stored journal alone (by default the pool deletes its files)
// and must be tried afresh rather than answered from the cached failure. The package's typings
// lack the second option, hence no object literal at the call.
const POOL_OPTIONS = { name: POOL_NAME, preserveOnInitFailure: true, forceReinitIfPreviouslyFailed: true };
// Held by the worker that has the pool, for its whole life: a tab left in memory waits for it
// and so learns the moment the other tab goes. One pool holds every journal of the origin, so
// one lock stands for all of them.
const JOURNAL_LOCK = "stillwren-journal";
const IN_ANOTHER_TAB =
  "Kopii dziennika konta nie można teraz usunąć, bo jest otwarta w innej karcie. Zamknij tamtą kartę i spróbuj ponownie.";

type Opened = { db: Database; result: OpenResult };

let engine: Promise<Sqlite3Static> | null = null;
// The journals this worker has open, by file: in the pool, or in memory while another tab has it.
const journals = new Map<string, Opened>();
// Resolves once this worker holds the journal lock; null without Web Locks; unset before the first opening.
let lock: Promise<void> | null | undefined;
let waitingForPool = false;
// A backup that passed its checks, held in memory until it replaces its journal or is let go.
let staged: { file: string; copy: Database } | null = null;
let queue: Promise<void> = Promise.resolve();

const scope = self as unknown as DedicatedWorkerGlobalScope;

// One message at a time, in arrival order.
scope.addEventListener("message", (event: MessageEvent<WorkerRequest>) => {
  const request = event.data;
  queue = queue.then(async () => {
    let reply: WorkerReply;
    try {
      reply = { id: request.id, ok: true, result: await handle(request) };
    } catch (error) {
      reply = { id: request.id, ok: false, ...wireFailureOf(failureOf(error)) };
    }
    scope.postMessage(reply);
  });
});

async function handle(request: WorkerRequest): Promise<unknown> {
  const { file } = request;
  if (!isWebJournal(file)) throw new CodedError("unknown_database", `unknown database: ${String(file).slice(0, 80)}`);
  // A failed start stays failed: every later message gets the same error.
  const sqlite3 = await (engine ??= sqlite3InitModule());
  if (request.kind === "open") return (await openJournal(sqlite3, file)).result;
  if (request.kind === "remove") return removeJournal(sqlite3, file);
  const journal = journals.get(file);
  if (!journal) throw new CodedError("database_not_loaded", `database not loaded: ${file}`);
  const { db } = journal;
  if (request.kind === "exportBackup") return exportJournal(sqlite3, db);
  if (request.kind === "checkBackup") {
    dropStaged();
    const checked = await checkBackup(sqlite3, request.bytes ?? new Uint8Array());
    if (checked.verdict !== "ok") console.warn("backup refused", checked.verdict, checked.detail);
    staged = checked.staged ? { file, copy: checked.staged } : null;
    return checked.verdict;
  }
  if (request.kind === "restoreBackup") {
    const held = staged?.file === file ? staged : null;
    if (!held) throw new CodedError("no_checked_backup", "refused: no checked backup is waiting to be restored");
    staged = null;
    try {
      replaceJournal(sqlite3, db, held.copy);
    } finally {
      held.copy.close();
    }
    return null;
  }
  if (request.kind === "dropBackup") {
    dropStaged();
    return null;
  }
  const kind = request.kind === "select" ? "select" : "execute";
  return runStatement(sqlite3, db, kind, request.sql ?? "", request.params ?? []);
}

function dropStaged(): void {
  staged?.copy.close();
  staged = null;
}

/** The journal in `file`, opened once: from the pool, or in memory when the pool is not to be had. */
async function openJournal(sqlite3: Sqlite3Static, file: string): Promise<Opened> {
  const open = journals.get(file);
  if (open) return open;
  if (lock === undefined) lock = requestJournalLock();
  let opened: Opened;
  try {
    opened = { db: await openInPool(sqlite3, file), result: { persistent: true } };
  } catch (error) {
    const db = new sqlite3.oo1.DB(":memory:", "c");
    opened = { db, result: { persistent: false, notice: noticeFor(messageOf(error)) } };
  }
  try {
    if (opened.result.persistent) checkStoredJournal(opened.db, file);
    try {
      migrate(opened.db);
    } catch (error) {
      throw journalProblemError("migration", file, messageOf(error));
    }
  } catch (error) {
    // Closed, so the pool's file is released untouched; the next opening tries again.
    opened.db.close();
    throw error;
  }
  journals.set(file, opened);
  if (opened.result.notice === "other-tab" && lock && !waitingForPool) {
    waitingForPool = true;
    void lock.then(() => takeOver(sqlite3));
  }
  return opened;
}

/** Closes an account's copy and deletes its file from the pool; answers whether there was one. */
async function removeJournal(sqlite3: Sqlite3Static, file: string): Promise<boolean> {
  if (file === LOCAL_WEB_JOURNAL) throw new CodedError("bad_arguments", "refused: the local journal is never removed");
  if (lock === undefined) lock = requestJournalLock();
  let pool: Awaited<ReturnType<typeof installPool>> | null;
  try {
    pool = await installPool(sqlite3);
  } catch (error) {
    // Another tab has the pool: nothing may change under it, not even this tab's copy in memory.
    if (noticeFor(messageOf(error)) === "other-tab") throw new CodedError("write_failed", IN_ANOTHER_TAB);
    // No storage here: the copy only ever lived in this tab's memory.
    pool = null;
  }
  const open = journals.get(file);
  if (open) {
    if (staged?.file === file) dropStaged();
    open.db.close();
    journals.delete(file);
  }
  if (!pool) return open !== undefined;
  // Its rollback journal first: a stale one must never meet a new file of the same name.
  pool.unlink(`${file}-journal`);
  pool.unlink(`${file}-wal`);
  return pool.unlink(file);
}

/** Resolves once this worker holds the journal lock, which it then keeps; null without Web Locks. */
function requestJournalLock(): Promise<void> | null {
  const locks = (navigator as Navigator).locks;
  if (typeof locks?.request !== "function") return null;
  return new Promise((granted) => {
    locks
      .request(JOURNAL_LOCK, () => {
        granted();
        return new Promise<never>(() => {});
      })
      .catch(() => {});
  });
}

// The tab that held the pool is gone: move each journal from memory to the stored one, in the
// message queue so that no statement runs while a journal changes under it. Whatever fails
// leaves that journal in memory, as it was.
function takeOver(sqlite3: Sqlite3Static): void {
  queue = queue.then(async () => {
    for (const [file, memory] of [...journals]) {
      if (memory.result.notice !== "other-tab") continue;
      let db: Database | null = null;
      try {
        db = await openInPool(sqlite3, file);
        checkStoredJournal(db, file);
        migrate(db);
        const result: OpenResult = { persistent: true, leftBehind: carryOver(memory.db, db) };
        journals.set(file, { db, result });
        db = null;
        memory.db.close();
        scope.postMessage({ event: "taken-over", file, result } satisfies WorkerEvent);
      } catch (error) {
        console.warn(`taking over the stored journal ${file}; this tab keeps it in memory`, error);
        db?.close();
      }
    }
  });
}

/**
 * Copies what this tab wrote in memory into the stored journal wherever that overwrites nothing:
 * a day that has a stored entry, a setting stored with another value or a tag with no free slot
 * stays as stored. Answers how many rows were left behind that way.
 */
function carryOver(from: Database, to: Database): number {
  const rowsOf = (table: string) =>
    from.exec(`SELECT * FROM ${table} ORDER BY rowid`, { rowMode: "object", returnValue: "resultRows" });
  // An account's copy also keeps the versions that lost to another device's; the rest of its
  // exchange state describes the stored copy and stays as stored.
  const keyedTables = ["settings", "day_entries", "thoughts", "messages", "sync_others"];
  let leftBehind = 0;
  try {
    to.exec("BEGIN");
    for (const table of keyedTables) {
      for (const row of rowsOf(table)) {
        const columns = Object.keys(row);
        const values = Object.values(row) as (string | number | null)[];
        const slots = columns.map((_, i) => `?${i + 1}`);
        to.exec(`INSERT OR IGNORE INTO ${table} (${columns.join(", ")}) VALUES (${slots.join(", ")})`, {
          bind: values,
        });
        const same = columns.map((column, i) => `${column} IS ${slots[i]}`).join(" AND ");
        if (!to.selectValue(`SELECT count(*) FROM ${table} WHERE ${same}`, values)) leftBehind++;
      }
    }
    // A tag takes the lowest free slot, as when it is added; a stored tag of the same key is the same tag.
    for (const row of rowsOf("activity_tags")) {
      const bind = [row.name_key, row.name] as string[];
      to.exec(
        `INSERT OR IGNORE INTO activity_tags (slot, name_key, name) SELECT column1, ?1, ?2
         FROM (VALUES (1), (2), (3), (4), (5)) WHERE column1 NOT IN (SELECT slot FROM activity_tags)
         ORDER BY column1 LIMIT 1`,
        { bind },
      );
      if (!to.selectValue("SELECT count(*) FROM activity_tags WHERE name_key = ?1", [bind[0]])) leftBehind++;
    }
    to.exec("COMMIT");
    return leftBehind;
  } catch (error) {
    console.warn("carrying this tab's changes into the stored journal", error);
    try {
      to.exec("ROLLBACK");
    } catch {
      /* nothing to roll back */
    }
    return [...keyedTables, "activity_tags"].reduce(
      (sum, table) => sum + Number(from.selectValue(`SELECT count(*) FROM ${table}`)),
      0,
    );
  }
}

// Reads only: a damaged file, or one from a newer version, must stay exactly as it is.
function checkStoredJournal(db: Database, file: string): void {
  try {
    db.selectValue("SELECT count(*) FROM sqlite_schema");
  } catch (error) {
    const text = messageOf(error);
    const kind = /not a database/i.test(text) ? "foreign" : /malformed|corrupt/i.test(text) ? "damaged" : "unreadable";
    throw journalProblemError(kind, file, text);
  }
  let verdict: unknown;
  try {
    verdict = db.selectValue("PRAGMA quick_check(1)");
  } catch (error) {
    throw journalProblemError("damaged", file, messageOf(error));
  }
  if (verdict !== "ok") throw journalProblemError("damaged", file, `quick_check: ${String(verdict)}`);
  const version = Number(db.selectValue("PRAGMA user_version") ?? 0);
  const newest = journalMigrations[journalMigrations.length - 1].version;
  if (version > newest) {
    throw journalProblemError("newer", file, `version ${version} comes from a newer version of the program`);
  }
}

async function installPool(sqlite3: Sqlite3Static) {
  const giveUpAt = Date.now() + HELD_POOL_PATIENCE_MS;
  for (;;) {
    try {
      return await sqlite3.installOpfsSAHPoolVfs(POOL_OPTIONS);
    } catch (error) {
      if (noticeFor(messageOf(error)) !== "other-tab" || Date.now() >= giveUpAt) throw error;
      await new Promise((resume) => setTimeout(resume, HELD_POOL_PAUSE_MS));
    }
  }
}

async function openInPool(sqlite3: Sqlite3Static, file: string): Promise<Database> {
  const pool = await installPool(sqlite3);
  await pool.reserveMinimumCapacity(pool.getFileCount() + SPARE_SLOTS);
  return new pool.OpfsSAHPoolDb(file);
}

function noticeFor(text: string): StorageNotice {
  return /lock|access handle|NoModificationAllowed|InvalidState/i.test(text) ? "other-tab" : "unsupported";
}

function migrate(db: Database): void {
  migrateJournal({ exec: (sql) => void db.exec(sql), value: (sql) => db.selectValue(sql) });
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && "message" in error) return String(error.message);
  return String(error);
}
