// Devices for tests: the page's platform services, faked where a test needs them, so that
// no test has to pretend the page runs in the host or a browser.
import { browserDevice } from "../device/browserDevice";
import { type Device, type JournalStorage, type StorageNotice, useDeviceForTests } from "../device/device";
import type { JournalDb } from "../journalDb";
import type { BytesBackup, WebJournal } from "../webDb";

const refused = (what: string) => () => Promise.reject(new Error(`${what}: not on this test device`));

/** A device that does nothing unless told; `parts` replace its members.  */
export function fakeDevice(parts: Partial<Device> = {}): Device {
  return {
    openLocalJournal: refused("the local journal"),
    openAccountJournal: refused("an account's journal"),
    removeAccountJournal: refused("an account's journal"),
    opensJournalEarly: false,
    journalStorage: fakeJournalStorage("browser"),
    backup: {
      takesFile: true,
      keepsReplaced: "download",
      save: refused("backup"),
      check: refused("backup"),
      restore: refused("backup"),
      cancel: refused("backup"),
    },
    saveTextFile: refused("saving a file"),
    copyText: async () => false,
    notifications: { allowed: async () => false, ensurePermission: async () => false, show: async () => {} },
    printing: { savesPdf: false, savePdf: refused("saving a PDF"), print: refused("printing") },
    receivesAccountHandOff: false,
    ...parts,
  };
}

export interface FakeJournalStorage extends JournalStorage {
  /** Changes what the storage says and calls its listeners, as a takeover of the stored journal does. */
  change(next: { notice?: StorageNotice; leftBehind?: number }): void;
  /** How many listeners are still subscribed. */
  listening(): number;
}

/** Where the journal lives and, for a browser, why it is in memory and what stayed behind. */
export function fakeJournalStorage(
  home: JournalStorage["home"],
  state: { notice?: StorageNotice; leftBehind?: number } = {},
): FakeJournalStorage {
  const listeners = new Set<() => void>();
  let now = { ...state };
  return {
    home,
    notice: () => now.notice,
    leftBehind: () => now.leftBehind ?? 0,
    onChange(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    change(next) {
      now = { ...next };
      for (const listener of listeners) listener();
    },
    listening: () => listeners.size,
  };
}

/** The browser device over `db` and a worker backup of the test's own, in place of SQLite in a worker. */
export function browserDeviceOver(db: JournalDb, backup: BytesBackup): Device {
  const web: WebJournal = { db, notice: undefined, leftBehind: 0, backup };
  return browserDevice(async () => web);
}

/** Puts `device` in place of the page's own; `leaveDevice` (for `afterEach`) takes it away. */
export function useDevice<D extends Device>(device: D): D {
  useDeviceForTests(device);
  return device;
}

export const leaveDevice = (): void => useDeviceForTests(null);
