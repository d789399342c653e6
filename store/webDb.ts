// The browser-local journal: SQLite in a dedicated module worker, on the origin-private file system.
import type { RestoreVerdict, StorageNotice } from "./device/device";
import { type JournalDb, type Row, type SqlParam, rowsAffected } from "./journalDb";
import { CodedError } from "./errorCodes";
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

/** `changed` is called when the tab takes over the stored journal, and with it the values above change. */
export async function openWebDb(changed: () => void = () => {}): Promise<WebJournal> {
  const worker = new Worker(new URL("./sqlite.worker.ts", import.meta.url), { type: "module" });
  const pending = new Map<number, Pending>();
  let lastId = 0;
  let state: OpenResult = { persistent: false };

  worker.addEventListener("message", (event: MessageEvent<WorkerReply | WorkerEvent>) => {
    if (event.data && "event" in event.data) {
      state = event.data.result;
      if (state.persistent) askForPersistentStorage();
      changed();
      return;
    }
    const reply = event.data;
    const waiting = pending.get(reply?.id);
    if (!waiting) return;
    pending.delete(reply.id);
    if (reply.ok) waiting.resolve(reply.result);
    else waiting.reject(new CodedError(reply.code, reply.error, reply.file));
  });
  // A worker that cannot load or dies leaves its requests unanswered: fail them now.
  worker.addEventListener("error", (event: ErrorEvent) => {
    event.preventDefault();
    const error = new CodedError("worker_failed", event.message || WORKER_FAILED);
    for (const waiting of pending.values()) waiting.reject(error);
    pending.clear();
  });

  function request(
    kind: WorkerRequest["kind"],
    sql?: string,
    params?: readonly SqlParam[],
    bytes?: Uint8Array,
  ): Promise<unknown> {
    const id = ++lastId;
    const message: WorkerRequest = { id, kind, sql, params: params ? [...params] : undefined, bytes };
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      worker.postMessage(message);
    });
  }

  try {
    state = (await request("open")) as OpenResult;
  } catch (error) {
    // The next openJournal starts a new worker; this one must not keep the pool.
    worker.terminate();
    throw error;
  }

  if (state.persistent) askForPersistentStorage();

  // A tab that starts in memory takes over the stored journal once the other tab goes.
  const db: JournalDb = {
    get persistent() {
      return state.persistent;
    },
    select<T extends Row = Row>(sql: string, params?: readonly SqlParam[]): Promise<T[]> {
      return request("select", sql, params) as Promise<T[]>;
    },
    async execute(sql: string, params?: readonly SqlParam[]): Promise<number> {
      return rowsAffected(await request("execute", sql, params));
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
      exportBytes: () => request("exportBackup") as Promise<Uint8Array<ArrayBuffer>>,
      check: (bytes) => request("checkBackup", undefined, undefined, bytes) as Promise<RestoreVerdict>,
      restore: async () => void (await request("restoreBackup")),
      drop: async () => void (await request("dropBackup")),
    },
  };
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
