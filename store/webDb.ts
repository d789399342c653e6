// The browser-local journal: SQLite in a dedicated module worker, on the origin-private file system.
import { type JournalDb, type RestoreVerdict, type Row, type SqlParam, rowsAffected } from "./journalDb";
import { CodedError } from "./errorCodes";
import type { OpenResult, WorkerEvent, WorkerReply, WorkerRequest } from "./sqlite.worker";

const WORKER_FAILED = "Nie udało się uruchomić bazy dziennika.";

type Pending = { resolve: (value: unknown) => void; reject: (error: Error) => void };

export async function openWebDb(): Promise<JournalDb> {
  const worker = new Worker(new URL("./sqlite.worker.ts", import.meta.url), { type: "module" });
  const pending = new Map<number, Pending>();
  let lastId = 0;
  let state: OpenResult = { persistent: false };
  const listeners = new Set<() => void>();

  worker.addEventListener("message", (event: MessageEvent<WorkerReply | WorkerEvent>) => {
    if (event.data && "event" in event.data) {
      state = event.data.result;
      if (state.persistent) askForPersistentStorage();
      for (const listener of listeners) listener();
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
  return {
    get persistent() {
      return state.persistent;
    },
    get notice() {
      return state.notice;
    },
    get leftBehind() {
      return state.leftBehind ?? 0;
    },
    onChange(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    select<T extends Row = Row>(sql: string, params?: readonly SqlParam[]): Promise<T[]> {
      return request("select", sql, params) as Promise<T[]>;
    },
    async execute(sql: string, params?: readonly SqlParam[]): Promise<number> {
      return rowsAffected(await request("execute", sql, params));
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
