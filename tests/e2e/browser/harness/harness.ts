// Test page: the real journal handle of a plain browser, driven from the browser tests.
import { fixJournalOwner, openJournal } from "../../../../store/journal";
import { device } from "../../../../store/device/device";
import type { JournalDb, SqlParam } from "../../../../store/journalDb";
import { readEntries, saveEntry, type DayEntryInput } from "../../../../checkin/entries/entries";
import { catalogue } from "../../../../store/catalogue";
import { importEntries, prepareImport } from "../../../../checkin/transfer/csvImport";

// Failures come back as values so the tests can read the error text, its code and its file.
type Outcome<T> = { ok: true; value: T } | { ok: false; error: string; code?: unknown; file?: unknown };

async function attempt<T>(run: () => Promise<T>): Promise<Outcome<T>> {
  try {
    return { ok: true, value: await run() };
  } catch (error) {
    const { code, file } = (error ?? {}) as { code?: unknown; file?: unknown };
    return { ok: false, error: error instanceof Error ? error.message : String(error), code, file };
  }
}

// Each account's copy, opened once by this page.
const accounts = new Map<string, Promise<JournalDb>>();
function account(user: string): Promise<JournalDb> {
  let opened = accounts.get(user);
  if (!opened) {
    opened = device().openAccountJournal(user);
    accounts.set(user, opened);
    opened.catch(() => accounts.delete(user));
  }
  return opened;
}

/**
 * The names of the journals stored in the origin's pool, read from the pool's own file headers
 * (a name of up to 512 bytes at the start). Only a page whose journals no worker holds can read them.
 */
async function storedFiles(): Promise<string[]> {
  const root = await navigator.storage.getDirectory();
  let folder: FileSystemDirectoryHandle;
  try {
    folder = await (await root.getDirectoryHandle(".stillwren")).getDirectoryHandle(".opaque");
  } catch {
    return [];
  }
  const names: string[] = [];
  for await (const handle of (folder as unknown as { values(): AsyncIterable<FileSystemHandle> }).values()) {
    if (handle.kind !== "file") continue;
    const head = new Uint8Array(await (await (handle as FileSystemFileHandle).getFile()).slice(0, 512).arrayBuffer());
    const end = head.indexOf(0);
    const name = new TextDecoder().decode(head.subarray(0, end < 0 ? head.length : end));
    if (name) names.push(name);
  }
  return names.sort();
}

const harness = {
  open: () =>
    attempt(async () => {
      const db = await openJournal();
      return { persistent: db.persistent, notice: device().journalStorage.notice() ?? null };
    }),
  // As the handle says now: a tab in memory takes over the stored journal once the other tab goes.
  state: () =>
    attempt(async () => {
      const db = await openJournal();
      const storage = device().journalStorage;
      return { persistent: db.persistent, notice: storage.notice() ?? null, leftBehind: storage.leftBehind() };
    }),
  select: (sql: string, params?: SqlParam[]) => attempt(async () => (await openJournal()).select(sql, params)),
  execute: (sql: string, params?: SqlParam[]) =>
    attempt(async () => {
      await (await openJournal()).execute(sql, params);
      return null;
    }),
  catalogue,
  openAccount: (user: string) => attempt(async () => ({ persistent: (await account(user)).persistent })),
  accountSelect: (user: string, sql: string, params?: SqlParam[]) =>
    attempt(async () => (await account(user)).select(sql, params)),
  accountExecute: (user: string, sql: string, params?: SqlParam[]) =>
    attempt(async () => {
      await (await account(user)).execute(sql, params);
      return null;
    }),
  removeAccount: (user: string) =>
    attempt(async () => {
      // The handle stays cached: using it afterwards shows what a page holding it would meet.
      await device().removeAccountJournal(user);
      return null;
    }),
  storedFiles: () => attempt(storedFiles),
  // Timings of the store operations, for the benchmarks.
  timeSaves: (count: number, input: DayEntryInput) =>
    attempt(async () => {
      const times: number[] = [];
      for (let i = 0; i < count; ++i) {
        const start = performance.now();
        await saveEntry(`2026-01-${String((i % 28) + 1).padStart(2, "0")}`, input);
        times.push(performance.now() - start);
      }
      return times;
    }),
  // One CSV import of `text`: reading and comparing it, then the one write.
  timeImport: (text: string) =>
    attempt(async () => {
      const start = performance.now();
      const plan = await prepareImport(text);
      const prepared = performance.now();
      const added = await importEntries(plan);
      return { prepare: prepared - start, write: performance.now() - prepared, added };
    }),
  timeReads: (count: number, first: string, last: string) =>
    attempt(async () => {
      const times: number[] = [];
      for (let i = 0; i < count; ++i) {
        const start = performance.now();
        await readEntries(first, last);
        times.push(performance.now() - start);
      }
      return times;
    }),
};

fixJournalOwner(null);
(window as unknown as { harness: typeof harness }).harness = harness;
document.body.dataset.ready = "true";
