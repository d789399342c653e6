// A journal wrapper for tests: records every statement that reaches it, and makes chosen
// statements fail (storing nothing) or lets something happen just before them.
import type { JournalDb, Row, SqlParam } from "../journalDb";

export type StatementCall = { kind: "select" | "execute"; sql: string; params: readonly SqlParam[] };

/** A catalogue text, or a test of the call. */
export type Which = string | ((call: StatementCall) => boolean);

export const everyWrite: Which = (call) => call.kind === "execute";
export const everyRead: Which = (call) => call.kind === "select";

export interface RecordingJournal extends JournalDb {
  /** Every statement that reached the wrapper, in order, failed ones included. */
  readonly calls: StatementCall[];
  /** The texts of the writes among `calls`. */
  writes(): string[];
  /** From now on, the chosen statements fail with `error` without reaching the journal. */
  fail(which: Which, error?: unknown): void;
  /** From now on, `action` runs (and is awaited) just before each chosen statement. */
  before(which: Which, action: (call: StatementCall) => unknown): void;
  /** Forgets the calls recorded so far. */
  forget(): void;
  /** Back to passing everything straight through. */
  reset(): void;
}

export function recordingJournal(inner: JournalDb): RecordingJournal {
  const calls: StatementCall[] = [];
  let failures: { which: Which; error: unknown }[] = [];
  let actions: { which: Which; action: (call: StatementCall) => unknown }[] = [];
  const chosen = (which: Which, call: StatementCall) => (typeof which === "string" ? which === call.sql : which(call));

  async function pass(call: StatementCall): Promise<void> {
    calls.push(call);
    for (const { which, action } of actions) if (chosen(which, call)) await action(call);
    const failure = failures.find(({ which }) => chosen(which, call));
    if (failure) throw failure.error;
  }

  return {
    get persistent() {
      return inner.persistent;
    },
    get notice() {
      return inner.notice;
    },
    calls,
    async select<T extends Row = Row>(sql: string, params: readonly SqlParam[] = []): Promise<T[]> {
      await pass({ kind: "select", sql, params });
      return inner.select<T>(sql, params);
    },
    async execute(sql: string, params: readonly SqlParam[] = []): Promise<void> {
      await pass({ kind: "execute", sql, params });
      return inner.execute(sql, params);
    },
    writes: () => calls.filter((call) => call.kind === "execute").map((call) => call.sql),
    fail(which, error = new Error("disk I/O error")) {
      failures.push({ which, error });
    },
    before(which, action) {
      actions.push({ which, action });
    },
    forget() {
      calls.length = 0;
    },
    reset() {
      failures = [];
      actions = [];
    },
  };
}
