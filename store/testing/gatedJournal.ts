// A journal in front of another that fails or holds back the statements a test picks,
// to show what a screen does with a failed or a slow request.
import type { JournalDb, Row, SqlParam } from "../journalDb";

export interface GatedJournal extends JournalDb {
  /** The next statement with this exact text fails, once. */
  failNext(sql: string): void;
  /** The next statement with this exact text waits until the returned function is called. */
  holdNext(sql: string): () => void;
}

export function gateJournal(inner: JournalDb): GatedJournal {
  const failing = new Set<string>();
  const holding = new Map<string, Promise<void>>();

  async function gate(sql: string): Promise<void> {
    if (failing.delete(sql)) throw new Error(`failed on purpose: ${sql}`);
    const held = holding.get(sql);
    if (held) {
      holding.delete(sql);
      await held;
    }
  }

  return {
    persistent: inner.persistent,
    notice: inner.notice,
    async select<T extends Row = Row>(sql: string, params?: readonly SqlParam[]): Promise<T[]> {
      await gate(sql);
      return inner.select<T>(sql, params);
    },
    async execute(sql: string, params?: readonly SqlParam[]): Promise<void> {
      await gate(sql);
      return inner.execute(sql, params);
    },
    failNext(sql) {
      failing.add(sql);
    },
    holdNext(sql) {
      let release!: () => void;
      holding.set(sql, new Promise<void>((resolve) => (release = resolve)));
      return release;
    },
  };
}
