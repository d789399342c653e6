// A copy of the whole local journal out to a file, and a checked copy back in. The desktop
// host does both itself (its dialogs, its files); in a browser the database worker hands
// over bytes and checks the chosen file's bytes.
import { localDay } from "../../store/days";
import { invoke, isHosted } from "../../store/hostBridge";
import { openJournal } from "../../store/journal";
import type { BytesBackup, JournalDb, RestoreVerdict } from "../../store/journalDb";
import { announceJournalReplaced } from "../../store/journalReplaced";
import { downloadBlob } from "../../store/device/saveTextFile";

const HOST_JOURNAL = "sqlite:stillwren.db";
const DATABASE_TYPE = "application/vnd.sqlite3";

export const backupFileName = (day: string = localDay()): string => `stillwren-kopia-${day}.db`;
/** The browser's download of the journal as it was before a restore. */
export const keptJournalFileName = (day: string = localDay()): string => `stillwren-przed-przywroceniem-${day}.db`;

/** The browser journal and its backup; the host's journal is opened so that the host has it loaded. */
async function browserJournal(): Promise<{ db: JournalDb; backup: BytesBackup } | null> {
  const db = await openJournal();
  if (isHosted) return null;
  if (!db.backup) throw new Error("this journal keeps no copy on this device");
  return { db, backup: db.backup };
}

async function browserBackup(): Promise<BytesBackup | null> {
  return (await browserJournal())?.backup ?? null;
}

/** True when the copy was written or handed over, false when the save dialog was cancelled. */
export async function saveJournalBackup(): Promise<boolean> {
  const name = backupFileName();
  const backup = await browserBackup();
  if (backup) {
    downloadBlob(name, new Blob([await backup.exportBytes()], { type: DATABASE_TYPE }));
    return true;
  }
  const path = await invoke<string | null>("dialog.save", {
    options: { defaultPath: name, filters: [{ name: "DB", extensions: ["db"] }] },
  });
  if (path === null || path === undefined) return false;
  await invoke("journal.backup", { db: HOST_JOURNAL, path });
  return true;
}

/**
 * The verdict on a file chosen as a backup, or null when none was chosen. In the host its
 * own dialog chooses; in a browser `file` is the one from the page's file input. An "ok" file
 * waits, checked, for restoreJournalBackup or cancelJournalRestore.
 */
export async function chooseJournalBackup(file?: File | null): Promise<RestoreVerdict | null> {
  const browser = await browserJournal();
  if (!browser) return (await invoke<RestoreVerdict | null>("journal.choose_backup", { db: HOST_JOURNAL })) ?? null;
  if (!file) return null;
  // A tab whose journal lives only in its memory would lose the restored copy when it closes.
  if (!browser.db.persistent) return "transient";
  return browser.backup.check(new Uint8Array(await file.arrayBuffer()));
}

/**
 * Keeps the journal as it is now (the host beside the journal file, a browser as a download),
 * then replaces it with the checked copy; the screens on show then read it again.
 */
export async function restoreJournalBackup(): Promise<void> {
  const backup = await browserBackup();
  if (backup) {
    downloadBlob(keptJournalFileName(), new Blob([await backup.exportBytes()], { type: DATABASE_TYPE }));
    await backup.restore();
  } else {
    await invoke("journal.restore", { db: HOST_JOURNAL });
  }
  announceJournalReplaced();
}

export async function cancelJournalRestore(): Promise<void> {
  const backup = await browserBackup();
  if (backup) await backup.drop();
  else await invoke("journal.cancel_restore");
}
