// Test page: the real journal handle of a plain browser, driven from the browser tests.
import { fixJournalOwner, openJournal } from "../../../../store/journal";
import { device } from "../../../../store/device/device";
import type { SqlParam } from "../../../../store/journalDb";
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
