// Placeholder of the account journal's exchange with the server; the engine replaces it.
import type { JournalDb } from "../journalDb";

export type SyncStatus =
  | { kind: "starting"; pending: number }
  | { kind: "syncing"; pending: number }
  | { kind: "synced"; at: Date; pending: number }
  | { kind: "offline"; pending: number }
  | { kind: "failed"; message: string; pending: number };

export interface JournalSync {
  status(): SyncStatus;
  onStatus(listener: (status: SyncStatus) => void): () => void;
  /** Pushes what is pending and pulls, now; resolves when that round ends. */
  syncNow(): Promise<SyncStatus>;
  /** Rows and tag changes not yet accepted by the server. */
  pendingChanges(): Promise<number>;
  stop(): void;
}

/** Polish text of a status. */
export function syncStatusText(status: SyncStatus): string {
  switch (status.kind) {
    case "synced":
      return `Zsynchronizowano o ${String(status.at.getHours()).padStart(2, "0")}:${String(status.at.getMinutes()).padStart(2, "0")}`;
    case "offline":
      return `Bez połączenia — zmiany wyślemy później (${status.pending})`;
    case "failed":
      return `Nie udało się wysłać zmian: ${status.message}`;
    default:
      return "Synchronizowanie…";
  }
}

/** Counts of a journal, for the offer to move the local journal into an account. */
export interface JournalCounts {
  entries: number;
  thoughts: number;
  messages: number;
  tags: number;
}

export function journalCounts(_db: JournalDb): Promise<JournalCounts> {
  return Promise.resolve({ entries: 0, thoughts: 0, messages: 0, tags: 0 });
}

/** Copies the local journal's live rows into the account's copy as new changes; never writes to `local`. */
export function moveLocalJournal(_local: JournalDb, _replica: JournalDb, _now: Date): Promise<JournalCounts> {
  return Promise.reject(new Error("Przenoszenie wpisów nie jest jeszcze dostępne."));
}
