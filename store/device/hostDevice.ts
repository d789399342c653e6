// The desktop window: the host's dialogs, files, notifications and journal backup. The host's
// command names live here and in the host journal back-end only.
import { invoke } from "../hostBridge";
import type { JournalDb } from "../journalDb";
import { copyText } from "./clipboard";
import type { Device, FileDialog, JournalBackup, Notifications, Printing, RestoreVerdict } from "./device";
import { accountJournalFile } from "./journalFiles";
import { webViewPermission } from "./webNotifications";

const HOST_JOURNAL = "sqlite:stillwren.db";

const extensionOf = (name: string): string => name.slice(name.lastIndexOf(".") + 1);

const askForPlace = (name: string, extension: string, dialog?: FileDialog) =>
  invoke<string | null>("dialog.save", {
    options: {
      ...(dialog ? { title: dialog.title } : {}),
      defaultPath: name,
      filters: [{ name: dialog?.filter ?? extension.toUpperCase(), extensions: [extension] }],
    },
  });

async function saveTextFile(
  name: string,
  text: string | (() => string),
  _mediaType?: string,
  dialog?: FileDialog,
): Promise<boolean> {
  // The request leaves at once; the text is built while the dialog is up.
  const chosen = askForPlace(name, extensionOf(name), dialog);
  let contents: string;
  try {
    contents = typeof text === "function" ? text() : text;
  } catch (error) {
    // The dialog's answer no longer matters; nothing is written.
    chosen.catch(() => {});
    throw error;
  }
  const path = await chosen;
  if (path === null || path === undefined) return false;
  await invoke("fs.write_text_file", { path, contents });
  return true;
}

const notifications: Notifications = {
  async allowed() {
    // The web view's own decision wins once there is one; until then the host decides.
    const decided = webViewPermission();
    if (decided !== undefined && decided !== "default") return decided === "granted";
    return (await invoke<boolean>("notification.is_permission_granted")) === true;
  },
  async ensurePermission() {
    if (await notifications.allowed()) return true;
    return (await invoke<string>("notification.request_permission")) === "granted";
  },
  async show(title, body) {
    if (!(await notifications.allowed())) return;
    await invoke("notification.notify", { title, body });
  },
};

// The host does both halves itself, with its own dialogs and files.
const backup: JournalBackup = {
  takesFile: false,
  keepsReplaced: "beside",
  async save(name, dialog) {
    const path = await askForPlace(name, "db", dialog);
    if (path === null || path === undefined) return false;
    await invoke("journal.backup", { db: HOST_JOURNAL, path });
    return true;
  },
  async check() {
    return (await invoke<RestoreVerdict | null>("journal.choose_backup", { db: HOST_JOURNAL })) ?? null;
  },
  async restore() {
    await invoke("journal.restore", { db: HOST_JOURNAL });
  },
  async cancel() {
    await invoke("journal.cancel_restore");
  },
};

// The host prints the window's page itself: to the file its save dialog granted, or through
// the system's print dialog.
const printing: Printing = {
  savesPdf: true,
  async savePdf(name) {
    const path = await askForPlace(name, "pdf", { title: "Zapisz raport dla lekarza", filter: "Dokument PDF" });
    if (path === null || path === undefined) return false;
    await invoke("print.pdf", { path });
    return true;
  },
  async print() {
    await invoke("print.dialog");
  },
};

export function hostDevice(): Device {
  return {
    openLocalJournal: (): Promise<JournalDb> => import("../hostDb").then((m) => m.openHostDb()),
    async openAccountJournal(user): Promise<JournalDb> {
      const file = accountJournalFile(user);
      return (await import("../hostDb")).openHostDb(`sqlite:${file}`);
    },
    async removeAccountJournal(user): Promise<void> {
      accountJournalFile(user);
      await invoke("journal.remove_account_copy", { user });
    },
    opensJournalEarly: true,
    // The journal is a file: it is kept from the first write, and never only in memory.
    journalStorage: { home: "file", notice: () => undefined, leftBehind: () => 0, onChange: () => () => {} },
    backup,
    saveTextFile,
    copyText,
    notifications,
    printing,
    receivesAccountHandOff: true,
  };
}
