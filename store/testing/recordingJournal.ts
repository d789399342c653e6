// A journal wrapper for tests: records every statement that reaches it, and makes chosen
// statements fail (storing nothing), wait until released, or lets something happen just before them.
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
  /** The next chosen statement fails with `error`, once. */
  failNext(which: Which, error?: unknown): void;
  /** From now on, `action` runs (and is awaited) just before each chosen statement. */
  before(which: Which, action: (call: StatementCall) => unknown): void;
  /** The next chosen statement waits until the returned function is called. */
  holdNext(which: Which): () => void;
  /** Forgets the calls recorded so far. */
  forget(): void;
  /** Back to passing everything straight through. */
  reset(): void;
}

export function recordingJournal(inner: JournalDb): RecordingJournal {
  const calls: StatementCall[] = [];
  let failures: { which: Which; error: unknown; once: boolean }[] = [];
  let actions: { which: Which; action: (call: StatementCall) => unknown; once: boolean }[] = [];
  const chosen = (which: Which, call: StatementCall) => (typeof which === "string" ? which === call.sql : which(call));

  async function pass(call: StatementCall): Promise<void> {
    calls.push(call);
    const due = actions.filter(({ which }) => chosen(which, call));
    actions = actions.filter((entry) => !(entry.once && due.includes(entry)));
    for (const { action } of due) await action(call);
    const failure = failures.find(({ which }) => chosen(which, call));
    if (failure?.once) failures = failures.filter((entry) => entry !== failure);
    if (failure) throw failure.error;
  }

  return {
    get persistent() {
      return inner.persistent;
    },
    get importsWhole() {
      return inner.importsWhole;
    },
    calls,
    async select<T extends Row = Row>(sql: string, params: readonly SqlParam[] = []): Promise<T[]> {
      await pass({ kind: "select", sql, params });
      return inner.select<T>(sql, params);
    },
    async execute(sql: string, params: readonly SqlParam[] = []): Promise<number> {
      await pass({ kind: "execute", sql, params });
      return inner.execute(sql, params);
    },
    writes: () => calls.filter((call) => call.kind === "execute").map((call) => call.sql),
    fail(which, error = new Error("disk I/O error")) {
      failures.push({ which, error, once: false });
    },
    failNext(which, error = new Error("disk I/O error")) {
      failures.push({ which, error, once: true });
    },
    before(which, action) {
      actions.push({ which, action, once: false });
    },
    holdNext(which) {
      let release!: () => void;
      const held = new Promise<void>((resolve) => (release = resolve));
      actions.push({ which, action: () => held, once: true });
      return release;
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
