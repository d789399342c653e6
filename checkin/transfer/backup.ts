// A copy of the whole local journal out to a file, and a checked copy back in, through the
// device: the desktop host does both itself, a browser's database worker hands over and checks bytes.
import { localDay } from "../../store/days";
import { device } from "../../store/device/device";
import type { RestoreVerdict } from "../../store/device/device";
import { openJournal } from "../../store/journal";
import { announceJournalReplaced } from "../../store/journalReplaced";

export const backupFileName = (day: string = localDay()): string => `stillwren-kopia-${day}.db`;
/** The browser's download of the journal as it was before a restore. */
export const keptJournalFileName = (day: string = localDay()): string => `stillwren-przed-przywroceniem-${day}.db`;

// The journal is opened first, so that the device has it loaded.
async function backup() {
  await openJournal();
  return device().backup;
}

/** True when the copy was written or handed over, false when the save dialog was cancelled. */
export async function saveJournalBackup(): Promise<boolean> {
  const name = backupFileName();
  return (await backup()).save(name, { title: "Zapisz kopię dziennika", filter: "Kopia dziennika" });
}

/**
 * The verdict on a file chosen as a backup, or null when none was chosen. Where the device
 * asks with its own dialog `file` is not needed; elsewhere it is the one from the page's file
 * input. An "ok" file waits, checked, for restoreJournalBackup or cancelJournalRestore.
 */
export async function chooseJournalBackup(file?: File | null): Promise<RestoreVerdict | null> {
  return (await backup()).check(file);
}

/**
 * Keeps the journal as it is now (the host beside the journal file, a browser as a download),
 * then replaces it with the checked copy; the screens on show then read it again.
 */
export async function restoreJournalBackup(): Promise<void> {
  await (await backup()).restore(keptJournalFileName());
  announceJournalReplaced();
}

export async function cancelJournalRestore(): Promise<void> {
  await (await backup()).cancel();
}
