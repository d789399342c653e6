// The exchange of an account's replica with the server: its changes are pushed on the revision
// they were based on, the server's changes pulled by the cursor the server gives.
import { backendCall, type RemoteCall } from "../backendLink";
import { catalogue } from "../catalogue";
import type { JournalDb, Row, SqlParam } from "../journalDb";
import { applyServerRows } from "./apply";
import { failureReason, isOffline, Offline, Refused } from "./failures";
import {
  BadAnswer,
  isSyncTable,
  pick,
  revisionOf,
  type ServerRow,
  serverRowOf,
  type SyncRow,
  type SyncTable,
  statementsOf,
  syncTables,
} from "./tables";
import { agreedTags, readState, takeServerTags, type Tag, tagChanges, tagsOf } from "./tags";
import type { JournalSync, SyncStatus } from "./status";

export interface SyncOptions {
  /** How the backend is reached; null when it cannot be. */
  backend?: () => Promise<RemoteCall> | null;
  now?: () => Date;
  /** Where the browser says it is back online; none outside a page. */
  events?: Pick<EventTarget, "addEventListener" | "removeEventListener"> | null;
  /** How long after a write the round starts, so a burst of writes goes in one. */
  writeDelayMs?: number;
  intervalMs?: number;
  /** Rows per push and per pulled page (the server takes 1 to 500 and 1 to 1000). */
  pageSize?: number;
  /** Called after a round that took in rows or tags from the server, so screens read again. */
  onChanged?: () => void;
}

export interface StartedSync {
  /** The replica for the page: a write through it brings the next round closer. */
  db: JournalDb;
  sync: JournalSync;
}

// A round goes on while the server keeps answering with work left, but not for ever.
const MAX_PUSHES = 5;
const MAX_PAGES = 10_000;

export function startSync(replica: JournalDb, owner: string, options: SyncOptions = {}): StartedSync {
  const backend = options.backend ?? backendCall;
  const now = options.now ?? (() => new Date());
  const events = options.events === undefined ? (typeof window === "undefined" ? null : window) : options.events;
  const writeDelay = options.writeDelayMs ?? 1000;
  const pageSize = options.pageSize ?? 500;

  let status: SyncStatus = { kind: "starting", pending: 0 };
  let exchanged = false;
  const listeners = new Set<(status: SyncStatus) => void>();
  let running: Promise<SyncStatus> | null = null;
  let queued: Promise<SyncStatus> | null = null;
  let writeTimer: ReturnType<typeof setTimeout> | null = null;
  let stopped = false;
  // Whether the round under way took in anything from the server.
  let tookIn = false;

  function show(next: SyncStatus): void {
    status = next;
    for (const listener of [...listeners]) listener(next);
  }

  async function pendingChanges(): Promise<number> {
    const [{ count }] = await replica.select<{ count: number }>(catalogue.syncPendingRows);
    const tags = await tagChanges(replica, agreedTags(await readState(replica)));
    return Number(count) + tags.add.length + tags.remove.length;
  }

  async function request(call: RemoteCall, fn: string, args: Record<string, unknown>): Promise<unknown> {
    let result;
    try {
      result = await call(fn, args);
    } catch (error) {
      throw new Offline(error);
    }
    if (!result || result.status === 0) throw new Offline(result);
    if (result.error) throw new Refused(result.error, result.status);
    return result.data;
  }

  async function dirtyRows(): Promise<{ table: SyncTable; row: SyncRow; base: number | null }[]> {
    const rows: { table: SyncTable; row: SyncRow; base: number | null }[] = [];
    for (const table of syncTables) {
      const room = pageSize - rows.length;
      if (room <= 0) break;
      for (const row of await replica.select(statementsOf[table].dirty, [room]))
        rows.push({ table, row: pick(table, row), base: row.base == null ? null : Number(row.base) });
    }
    return rows;
  }

  async function push(call: RemoteCall): Promise<void> {
    for (let turn = 0; turn < MAX_PUSHES; turn++) {
      const agreed = agreedTags(await readState(replica));
      const rows = await dirtyRows();
      const tags = await tagChanges(replica, agreed);
      const tagsChanged = tags.add.length + tags.remove.length > 0;
      if (rows.length === 0 && !tagsChanged) return;
      const changes: Record<string, unknown> = {};
      if (rows.length > 0) changes.rows = rows.map(({ table, row, base }) => ({ table, row, base }));
      if (tagsChanged) changes.tags = tags;
      const answer = pushAnswerOf(await request(call, "journal_push", { owner, changes }));

      // What was sent as it was sent stops waiting; a row written again meanwhile stays dirty.
      const sent = new Map(rows.map(({ table, row }) => [`${table}/${row.id}`, row.updated_at as string]));
      const accepted = answer.applied.filter(({ table, id }) => sent.has(`${table}/${id}`));
      if (accepted.length > 0) {
        await replica.execute(catalogue.syncSetRevisions, [
          JSON.stringify(accepted.map(({ table, id, revision }) => [table, id, revision])),
        ]);
        for (const table of syncTables) {
          const mine = accepted.filter((a) => a.table === table).map(({ id }) => [id, sent.get(`${table}/${id}`)]);
          if (mine.length > 0) await replica.execute(statementsOf[table].clean, [JSON.stringify(mine)]);
        }
      }
      const outcome = await applyServerRows(replica, answer.conflicts, now());
      if (outcome.changed > 0 || outcome.kept > 0) tookIn = true;
      if (answer.tags) {
        if (!sameTags(answer.tags, agreed)) tookIn = true;
        await takeServerTags(replica, answer.tags, agreed, answer.tagsRefused);
        await replica.execute(catalogue.syncSetState, [
          JSON.stringify({ tags: JSON.stringify(answer.tags.map((tag) => tag.name_key)) }),
        ]);
      }
      if (rows.length < pageSize && outcome.resend === 0) return;
    }
  }

  async function pull(call: RemoteCall): Promise<void> {
    let cursor = revisionOf((await readState(replica)).get("cursor") ?? "0");
    for (let page = 0; page < MAX_PAGES; page++) {
      const answer = pullAnswerOf(await request(call, "journal_pull", { owner, since: cursor, max_rows: pageSize }));
      if (answer.cursor < cursor || (answer.more && answer.cursor === cursor))
        throw new BadAnswer(`a cursor ${answer.cursor} after ${cursor}`);
      const outcome = await applyServerRows(replica, answer.rows, now());
      if (outcome.changed > 0 || outcome.kept > 0) tookIn = true;
      const agreed = agreedTags(await readState(replica));
      if (!sameTags(answer.tags, agreed)) tookIn = true;
      await takeServerTags(replica, answer.tags, agreed);
      // Last, and in one statement with the tags agreed: a page stopped halfway is pulled again.
      await replica.execute(catalogue.syncSetState, [
        JSON.stringify({
          cursor: String(answer.cursor),
          tags: JSON.stringify(answer.tags.map((tag) => tag.name_key)),
        }),
      ]);
      cursor = answer.cursor;
      if (!answer.more) return;
    }
  }

  async function round(asked: boolean): Promise<SyncStatus> {
    if (!exchanged) show({ kind: "starting", pending: status.pending });
    // A round nobody asked for leaves "offline" or "failed" showing until it ends otherwise.
    else if (asked || status.kind === "synced") show({ kind: "syncing", pending: status.pending });
    let next: SyncStatus;
    tookIn = false;
    try {
      const reach = backend();
      if (!reach) throw new Offline("no backend");
      let call: RemoteCall;
      try {
        call = await reach;
      } catch (error) {
        throw new Offline(error);
      }
      await push(call);
      await pull(call);
      const at = now();
      await replica.execute(catalogue.syncSetState, [JSON.stringify({ syncedAt: at.toISOString() })]);
      exchanged = true;
      next = { kind: "synced", at, pending: 0 };
    } catch (error) {
      if (isOffline(error)) next = { kind: "offline", pending: 0 };
      else {
        console.warn("journal exchange", error);
        next = { kind: "failed", message: failureReason(error), pending: 0 };
      }
    }
    const pending = await pendingChanges().catch(() => status.pending);
    if (tookIn && !stopped) options.onChanged?.();
    if (!stopped) show({ ...next, pending });
    return status;
  }

  function start(asked: boolean): Promise<SyncStatus> {
    const current = round(asked).finally(() => {
      if (running === current) running = null;
    });
    running = current;
    return current;
  }

  /** One round at a time; asked for during one, another follows it. */
  function requestRound(asked = false): Promise<SyncStatus> {
    if (stopped) return Promise.resolve(status);
    if (!running) return start(asked);
    queued ??= running.then(() => {
      queued = null;
      return stopped ? status : start(asked);
    });
    return queued;
  }

  function written(): void {
    if (stopped) return;
    if (writeTimer === null)
      writeTimer = setTimeout(() => {
        writeTimer = null;
        void requestRound();
      }, writeDelay);
    pendingChanges().then(
      (pending) => {
        if (!stopped && pending !== status.pending) show({ ...status, pending });
      },
      () => {},
    );
  }

  const online = () => void requestRound();
  events?.addEventListener("online", online);
  const interval = setInterval(() => void requestRound(), options.intervalMs ?? 60_000);
  void requestRound();

  const db: JournalDb = {
    get persistent() {
      return replica.persistent;
    },
    get importsWhole() {
      return replica.importsWhole;
    },
    select: <T extends Row = Row>(sql: string, params?: readonly SqlParam[]) => replica.select<T>(sql, params),
    async execute(sql: string, params?: readonly SqlParam[]): Promise<number> {
      const count = await replica.execute(sql, params);
      if (count > 0) written();
      return count;
    },
  };

  const sync: JournalSync = {
    status: () => status,
    onStatus(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    syncNow: () => requestRound(true),
    pendingChanges,
    stop() {
      stopped = true;
      if (writeTimer !== null) clearTimeout(writeTimer);
      writeTimer = null;
      clearInterval(interval);
      events?.removeEventListener("online", online);
    },
  };
  return { db, sync };
}

/** True when the server's tag list holds the keys last agreed, in that order. */
function sameTags(tags: readonly Tag[], agreed: readonly string[]): boolean {
  return tags.length === agreed.length && tags.every((tag, i) => tag.name_key === agreed[i]);
}

interface PushAnswer {
  applied: { table: SyncTable; id: string; revision: number }[];
  conflicts: ServerRow[];
  tags: Tag[] | null;
  tagsRefused: string[];
}

const objectOf = (raw: unknown, what: string): Record<string, unknown> => {
  if (raw === null || typeof raw !== "object" || Array.isArray(raw)) throw new BadAnswer(what);
  return raw as Record<string, unknown>;
};

const listOf = (raw: unknown, what: string): unknown[] => {
  if (raw === undefined || raw === null) return [];
  if (!Array.isArray(raw)) throw new BadAnswer(what);
  return raw;
};

function pushAnswerOf(raw: unknown): PushAnswer {
  const answer = objectOf(raw, "the answer to a push");
  return {
    applied: listOf(answer.applied, "applied").map((item) => {
      const { table, id, revision } = objectOf(item, "an applied row");
      if (!isSyncTable(table) || typeof id !== "string") throw new BadAnswer("an applied row");
      return { table, id, revision: revisionOf(revision) };
    }),
    conflicts: listOf(answer.conflicts, "conflicts").map((item) => {
      const { table, server } = objectOf(item, "a conflict");
      return serverRowOf(table, server);
    }),
    tags: answer.tags === undefined || answer.tags === null ? null : tagsOf(answer.tags),
    tagsRefused: listOf(answer.tagsRefused, "refused tags").map((key) => {
      if (typeof key !== "string") throw new BadAnswer("a refused tag");
      return key;
    }),
  };
}

interface PullAnswer {
  cursor: number;
  more: boolean;
  rows: ServerRow[];
  tags: Tag[];
}

function pullAnswerOf(raw: unknown): PullAnswer {
  const answer = objectOf(raw, "the answer to a pull");
  if (typeof answer.more !== "boolean") throw new BadAnswer("more");
  return {
    cursor: revisionOf(answer.cursor),
    more: answer.more,
    rows: listOf(answer.rows, "rows").map((item) => {
      const { table, row } = objectOf(item, "a pulled row");
      return serverRowOf(table, row);
    }),
    tags: tagsOf(answer.tags ?? []),
  };
}
