// The journal owner of the page and its one journal handle.
import { device } from "./device/device";
import type { JournalDb } from "./journalDb";
import { announceJournalChanged } from "./journalReplaced";
import type { JournalSync } from "./sync";

/** none (null) is the local journal; a user id is that user's journal, kept on this device and exchanged with the server. */
export type JournalOwner = string | null;

type OwnerState = { fixed: false } | { fixed: true; owner: JournalOwner };

let owner: OwnerState = { fixed: false };
let opening: Promise<JournalDb> | null = null;
let localOpener: (() => Promise<JournalDb>) | null = null;
// The local journal, started with the page before the gate has decided, where the device allows it.
let earlyStart: Promise<JournalDb> | null = null;
let sync: JournalSync | null = null;

export const NO_JOURNAL_ERROR = "Wybierz dziennik.";

/**
 * Fixes the owner for the life of the page. A different owner than the one already fixed
 * reloads the page (which starts again with no owner) and answers false.
 */
export function fixJournalOwner(next: JournalOwner): boolean {
  if (owner.fixed && owner.owner !== next) {
    location.reload();
    return false;
  }
  owner = { fixed: true, owner: next };
  return true;
}

/**
 * Where the device allows it (the desktop host), loads the local back-end and the journal at
 * once, so the first screen's statements need not wait for the gate, a chunk and the database
 * one after the other. Opening the local journal early is harmless when the gate then picks
 * the online one. In a plain browser it does nothing: the web back-end stays lazy.
 */
export function startLocalJournal(): void {
  if (earlyStart || localOpener || !device().opensJournalEarly) return;
  earlyStart = device().openLocalJournal();
  // A failure is met (and retried) by the first openJournal.
  earlyStart.catch(() => {});
}

/** True once the page has chosen the journal on this device (none as owner). */
export const isLocalJournal = (): boolean => owner.fixed && owner.owner === null;

function openBackend(current: JournalOwner): Promise<JournalDb> {
  if (current !== null) {
    // The replica answers at once; the exchange with the server runs beside it.
    return Promise.all([device().openAccountJournal(current), import("./sync")]).then(([replica, { startSync }]) => {
      sync?.stop();
      const started = startSync(replica, current, { onChanged: announceJournalChanged });
      sync = started.sync;
      return started.db;
    });
  }
  if (localOpener) return localOpener();
  // The early start serves the first opening only; a failed one is tried anew.
  const started = earlyStart;
  earlyStart = null;
  return started ?? device().openLocalJournal();
}

/** The page's one handle, opened on first use; a failed opening is forgotten so the next call retries. */
export function openJournal(): Promise<JournalDb> {
  if (!owner.fixed) return Promise.reject(new Error(NO_JOURNAL_ERROR));
  if (!opening) {
    const attempt = openBackend(owner.owner);
    opening = attempt;
    attempt.catch(() => {
      if (opening === attempt) opening = null;
    });
  }
  return opening;
}

/** Tests run the operations on a SQLite of their own in place of the host or browser back-end. */
export function useLocalJournalForTests(open: (() => Promise<JournalDb>) | null): void {
  localOpener = open;
  sync?.stop();
  sync = null;
  opening = null;
  earlyStart = null;
  owner = { fixed: false };
}

/** The exchange of the account journal open in this page with the server, or null for the local journal. */
export function journalSync(): JournalSync | null {
  return sync;
}
