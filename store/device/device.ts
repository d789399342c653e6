// What differs between the desktop window and a browser tab, behind one contract. The page
// picks its device once, on first use; nothing above the store asks where it runs.
import { isHosted } from "../hostBridge";
import type { JournalDb } from "../journalDb";
import { browserDevice } from "./browserDevice";
import { hostDevice } from "./hostDevice";

/** Why a browser journal is kept only in this tab's memory. */
export type StorageNotice = "other-tab" | "unsupported";

/** "ok", or why a file offered as a backup cannot replace the journal. */
export type RestoreVerdict = "ok" | "foreign" | "damaged" | "newer" | "modified" | "incomplete" | "transient";

/** How the local journal is kept, for the notice that says when it is not. */
export interface JournalStorage {
  /**
   * "file": a file the host names, so a problem names it and an opening that fails for no
   * known reason is an unreadable file. "browser": the browser's own storage, which a private
   * mode may refuse.
   */
  readonly home: "file" | "browser";
  /** Why the local journal is kept only in memory, while it is. */
  notice(): StorageNotice | undefined;
  /** Rows written in memory that could not be carried into the stored journal when it was taken over. */
  leftBehind(): number;
  /** Calls back when the values above (or the journal's `persistent`) change; answers a function that stops the calls. */
  onChange(listener: () => void): () => void;
}

/** How a save dialog presents itself: its title, and the name of its one filter. */
export interface FileDialog {
  title: string;
  filter: string;
}

/** A copy of the whole local journal out to one file, and a checked copy back in. */
export interface JournalBackup {
  /** True when the page offers its own file input and hands the file to `check`; false when the device asks with its own dialog. */
  readonly takesFile: boolean;
  /** How a restore keeps the journal it replaces: beside the journal file, or as a download. */
  readonly keepsReplaced: "beside" | "download";
  /** True when the copy was written or handed over, false when the save dialog was cancelled. */
  save(name: string, dialog?: FileDialog): Promise<boolean>;
  /** The verdict on the chosen file, or null when none was chosen; an "ok" file waits, checked, for restore or cancel. */
  check(file?: File | null): Promise<RestoreVerdict | null>;
  /** Keeps the journal as it is now (a download is named `keptName`), then replaces it with the checked copy. */
  restore(keptName: string): Promise<void>;
  cancel(): Promise<void>;
}

export interface Notifications {
  allowed(): Promise<boolean>;
  /** Asks for permission unless it is already there; yields whether notifications may be shown. */
  ensurePermission(): Promise<boolean>;
  /** Shows nothing, and raises nothing, while notifications are not allowed. */
  show(title: string, body: string): Promise<void>;
}

/** The page as printed: a PDF file the device writes itself, or the system's print dialog. */
export interface Printing {
  /** True when the device writes the printed page to a PDF file chosen in its save dialog. */
  readonly savesPdf: boolean;
  /** True when the file was written, false when the save dialog was cancelled. */
  savePdf(name: string): Promise<boolean>;
  /** Opens the print dialog on the page; there a person may also save it as a PDF. */
  print(): Promise<void>;
}

export interface Device {
  /** Opens the journal kept on this device: the host's file, or SQLite in the browser's storage. */
  openLocalJournal(): Promise<JournalDb>;
  /**
   * Opens (creating and migrating) this device's copy of the journal of account `user`, a
   * lowercase UUID: its own file beside the local journal, or its own file in the browser's storage.
   */
  openAccountJournal(user: string): Promise<JournalDb>;
  /** Closes the copy of account `user` and deletes its files; an absent copy is no error. */
  removeAccountJournal(user: string): Promise<void>;
  /** True when opening the local journal before the gate decides is cheap and harmless. */
  readonly opensJournalEarly: boolean;
  readonly journalStorage: JournalStorage;
  readonly backup: JournalBackup;
  /**
   * True when the file was written or handed over as a download, false when the user
   * cancelled the save dialog. A browser cannot tell whether the user kept the download.
   * Given as a function, the text is built while a save dialog opens. A save dialog filters
   * by the name's extension.
   */
  saveTextFile(name: string, text: string | (() => string), mediaType?: string, dialog?: FileDialog): Promise<boolean>;
  /** True when the clipboard took the text; any refusal gives false. */
  copyText(text: string): Promise<boolean>;
  readonly notifications: Notifications;
  readonly printing: Printing;
  /** True when the account window hands its session over to this page as it starts. */
  readonly receivesAccountHandOff: boolean;
}

let current: Device | null = null;

/** The page's device, chosen on first use from how the page was loaded. */
export function device(): Device {
  current ??= isHosted ? hostDevice() : browserDevice();
  return current;
}

/** Tests put a device of their own in place; null chooses again on next use. */
export function useDeviceForTests(next: Device | null): void {
  current = next;
}
