// The browser-local journal: SQLite in a dedicated module worker, on the origin-private file system.
import type { RestoreVerdict, StorageNotice } from "./device/device";
import { type JournalDb, type Row, type SqlParam, rowsAffected } from "./journalDb";
import { CodedError } from "./errorCodes";
import { LOCAL_WEB_JOURNAL } from "./device/journalFiles";
import type { OpenResult, WorkerEvent, WorkerReply, WorkerRequest } from "./sqlite.worker";

const WORKER_FAILED = "Nie udało się uruchomić bazy dziennika.";

type Pending = { resolve: (value: unknown) => void; reject: (error: Error) => void };

/** The worker's own backup: its bytes out, and a file's bytes checked before they replace the journal. */
export interface BytesBackup {
  /** A consistent copy of the whole journal as a database file. */
  exportBytes(): Promise<Uint8Array<ArrayBuffer>>;
  /** Checks the bytes; when "ok" they wait, checked, for restore() or drop(). */
  check(bytes: Uint8Array): Promise<RestoreVerdict>;
  /** Replaces the journal with the checked copy in one transaction. */
  restore(): Promise<void>;
  drop(): Promise<void>;
}

/** The journal handle and what only the browser's storage has: why it is in memory, and its backup. */
export interface WebJournal {
  readonly db: JournalDb;
  /** Why the journal is not persistent, while it is not. */
  readonly notice: StorageNotice | undefined;
  /** Rows this tab wrote in memory that it could not carry into the stored journal when it took that over. */
  readonly leftBehind: number;
  readonly backup: BytesBackup;
}

/** One database worker per page: it alone holds the origin's pool, so every journal of the page lives in it. */
interface Link {
  readonly worker: Worker;
  readonly pending: Map<number, Pending>;
  lastId: number;
  /** Set once the worker died: every later request fails with it. */
  failed: Error | null;
  /** The files opened through this worker, and who hears when each is taken over. */
  readonly open: Map<string, Set<(result: OpenResult) => void>>;
}

let link: Link | null = null;

function connect(): Link {
  if (link) return link;
  const current: Link = {
    worker: new Worker(new URL("./sqlite.worker.ts", import.meta.url), { type: "module" }),
    pending: new Map(),
    lastId: 0,
    failed: null,
    open: new Map(),
  };
  current.worker.addEventListener("message", (event: MessageEvent<WorkerReply | WorkerEvent>) => {
    if (event.data && "event" in event.data) {
      const { file, result } = event.data;
      for (const listener of current.open.get(file) ?? []) listener(result);
      return;
    }
    const reply = event.data;
    const waiting = current.pending.get(reply?.id);
    if (!waiting) return;
    current.pending.delete(reply.id);
    if (reply.ok) waiting.resolve(reply.result);
    else waiting.reject(new CodedError(reply.code, reply.error, reply.file));
  });
  // A worker that cannot load or dies leaves its requests unanswered: fail them now, and let
  // the next opening start a new one.
  current.worker.addEventListener("error", (event: ErrorEvent) => {
    event.preventDefault();
    const error = new CodedError("worker_failed", event.message || WORKER_FAILED);
    current.failed = error;
    for (const waiting of current.pending.values()) waiting.reject(error);
    current.pending.clear();
    if (link === current) link = null;
  });
  link = current;
  return current;
}

function request(
  current: Link,
  kind: WorkerRequest["kind"],
  file: string,
  sql?: string,
  params?: readonly SqlParam[],
  bytes?: Uint8Array,
): Promise<unknown> {
  if (current.failed) return Promise.reject(current.failed);
  const id = ++current.lastId;
  const message: WorkerRequest = { id, kind, file, sql, params: params ? [...params] : undefined, bytes };
  return new Promise((resolve, reject) => {
    current.pending.set(id, { resolve, reject });
    current.worker.postMessage(message);
  });
}

/**
 * Opens the journal in `file` (the local journal, or an account's copy "/account-<uuid>.db").
 * `changed` is called when the tab takes over the stored journal, and with it the values above change.
 */
export async function openWebDb(changed: () => void = () => {}, file: string = LOCAL_WEB_JOURNAL): Promise<WebJournal> {
  const current = connect();
  let state: OpenResult;
  try {
    state = (await request(current, "open", file)) as OpenResult;
  } catch (error) {
    // A worker with no journal open must not keep the pool: the next opening starts a new one.
    if (current.open.size === 0) {
      current.worker.terminate();
      if (link === current) link = null;
    }
    throw error;
  }
  if (!current.open.has(file)) current.open.set(file, new Set());
  current.open.get(file)!.add((result) => {
    state = result;
    if (state.persistent) askForPersistentStorage();
    changed();
  });

  if (state.persistent) askForPersistentStorage();

  // A tab that starts in memory takes over the stored journal once the other tab goes.
  const db: JournalDb = {
    get persistent() {
      return state.persistent;
    },
    select<T extends Row = Row>(sql: string, params?: readonly SqlParam[]): Promise<T[]> {
      return request(current, "select", file, sql, params) as Promise<T[]>;
    },
    async execute(sql: string, params?: readonly SqlParam[]): Promise<number> {
      return rowsAffected(await request(current, "execute", file, sql, params));
    },
  };
  return {
    db,
    get notice() {
      return state.notice;
    },
    get leftBehind() {
      return state.leftBehind ?? 0;
    },
    backup: {
      exportBytes: () => request(current, "exportBackup", file) as Promise<Uint8Array<ArrayBuffer>>,
      check: (bytes) => request(current, "checkBackup", file, undefined, undefined, bytes) as Promise<RestoreVerdict>,
      restore: async () => void (await request(current, "restoreBackup", file)),
      drop: async () => void (await request(current, "dropBackup", file)),
    },
  };
}

/** Closes an account's copy and deletes its file from the page's storage; answers whether there was one. */
export async function removeWebDb(file: string): Promise<boolean> {
  const current = connect();
  const removed = (await request(current, "remove", file)) === true;
  current.open.delete(file);
  return removed;
}

// Keeps the browser from evicting the journal under storage pressure; a refusal changes nothing.
function askForPersistentStorage(): void {
  try {
    const storage = navigator.storage;
    if (typeof storage?.persist !== "function") return;
    storage.persist().catch(() => {});
  } catch {
    /* not offered here */
  }
}
