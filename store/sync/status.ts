// The state of the exchange, as the page shows it.
import { clockTime } from "../dateForms";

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

/** Polish text of a status; the time is the device's local time. */
export function syncStatusText(status: SyncStatus): string {
  switch (status.kind) {
    case "synced":
      return `Zsynchronizowano o ${clockTime(status.at)}`;
    case "offline":
      return status.pending > 0
        ? `Bez połączenia — zmiany wyślemy później (${status.pending})`
        : "Bez połączenia — zmiany wyślemy później";
    case "failed":
      return `Nie udało się wysłać zmian: ${status.message}`;
    case "starting":
    case "syncing":
      return "Synchronizowanie…";
  }
}
