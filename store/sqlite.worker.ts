// The browser journal's database worker: SQLite's WebAssembly build on a pool of OPFS access handles.
import sqlite3InitModule, { type Database, type Sqlite3Static } from "@sqlite.org/sqlite-wasm";
import init from "../migrations/0001_init.sql?raw";
import thoughtsMessages from "../migrations/0002_thoughts_messages.sql?raw";
import messageSentAt from "../migrations/0003_message_sent_at.sql?raw";
import fiveLevels from "../migrations/0004_five_levels.sql?raw";
import activityTags from "../migrations/0005_activity_tags.sql?raw";
import type { StorageNotice } from "./journalDb";
import { runStatement } from "./workerSql";

export type WorkerRequest = {
  id: number;
  kind: "open" | "select" | "execute";
  sql?: string;
  params?: unknown[];
};

export type OpenResult = { persistent: boolean; notice?: StorageNotice };

export type WorkerReply =
  | { id: number; ok: true; result: unknown }
  | { id: number; ok: false; error: string };

const SCRIPTS: Record<string, string> = {
  "0001_init.sql": init,
  "0002_thoughts_messages.sql": thoughtsMessages,
  "0003_message_sent_at.sql": messageSentAt,
  "0004_five_levels.sql": fiveLevels,
  "0005_activity_tags.sql": activityTags,
};

const MIGRATIONS = Object.entries(SCRIPTS)
  .map(([file, sql]) => ({ version: Number(file.slice(0, file.indexOf("_"))), sql }))
  .sort((a, b) => a.version - b.version);

const POOL_NAME = "stillwren";
const DATABASE_FILE = "/stillwren.db";
// After a reload the previous page's worker may still hold the pool's handles for a moment.
const HELD_POOL_PATIENCE_MS = 2000;
const HELD_POOL_PAUSE_MS = 100;
// A failed attempt must leave the stored journal alone (by default the pool deletes its files)
// and must be tried afresh rather than answered from the cached failure. The package's typings
// lack the second option, hence no object literal at the call.
const POOL_OPTIONS = { name: POOL_NAME, preserveOnInitFailure: true, forceReinitIfPreviouslyFailed: true };

type Opened = { sqlite3: Sqlite3Static; db: Database; result: OpenResult };

let opening: Promise<Opened> | null = null;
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
      reply = { id: request.id, ok: false, error: messageOf(error) };
    }
    scope.postMessage(reply);
  });
});

async function handle(request: WorkerRequest): Promise<unknown> {
  // A failed opening stays failed: every later message gets the same error.
  const { sqlite3, db, result } = await (opening ??= openDatabase());
  if (request.kind === "open") return result;
  const kind = request.kind === "select" ? "select" : "execute";
  return runStatement(sqlite3, db, kind, request.sql ?? "", request.params ?? []);
}

async function openDatabase(): Promise<Opened> {
  const sqlite3 = await sqlite3InitModule();
  let opened: Opened;
  try {
    opened = { sqlite3, db: await openInPool(sqlite3), result: { persistent: true } };
  } catch (error) {
    const db = new sqlite3.oo1.DB(":memory:", "c");
    opened = { sqlite3, db, result: { persistent: false, notice: noticeFor(messageOf(error)) } };
  }
  try {
    migrate(opened.db);
  } catch (error) {
    opened.db.close();
    throw error;
  }
  return opened;
}

async function openInPool(sqlite3: Sqlite3Static): Promise<Database> {
  const giveUpAt = Date.now() + HELD_POOL_PATIENCE_MS;
  for (;;) {
    try {
      const pool = await sqlite3.installOpfsSAHPoolVfs(POOL_OPTIONS);
      return new pool.OpfsSAHPoolDb(DATABASE_FILE);
    } catch (error) {
      if (noticeFor(messageOf(error)) !== "other-tab" || Date.now() >= giveUpAt) throw error;
      await new Promise((resume) => setTimeout(resume, HELD_POOL_PAUSE_MS));
    }
  }
}

function noticeFor(text: string): StorageNotice {
  return /lock|access handle|NoModificationAllowed|InvalidState/i.test(text) ? "other-tab" : "unsupported";
}

function migrate(db: Database): void {
  db.exec("PRAGMA foreign_keys = ON");
  const current = Number(db.selectValue("PRAGMA user_version") ?? 0);
  for (const { version, sql } of MIGRATIONS) {
    if (version <= current) continue;
    db.exec("BEGIN");
    try {
      db.exec(sql);
      db.exec(`PRAGMA user_version = ${version}`);
      db.exec("COMMIT");
    } catch (error) {
      // Some failures already end the transaction; the script's error is the one to report.
      try {
        db.exec("ROLLBACK");
      } catch {
        /* nothing left to roll back */
      }
      throw error;
    }
  }
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && "message" in error) return String(error.message);
  return String(error);
}
