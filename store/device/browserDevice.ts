// A plain browser tab: downloads, the browser's notifications, and the journal in SQLite on
// the origin-private file system, whose worker also keeps its backup.
import type { JournalDb } from "../journalDb";
import type { openWebDb, removeWebDb, WebJournal } from "../webDb";
import { copyText } from "./clipboard";
import type { Device, JournalBackup, Notifications, Printing } from "./device";
import { accountJournalFile } from "./journalFiles";
import { webNotificationApi } from "./webNotifications";

const ICON = "/icons/192x192.png";
const REVOKE_AFTER_MS = 1000;
const DATABASE_TYPE = "application/vnd.sqlite3";

/** Hands `data` to the browser as a download named `name`. */
function download(name: string, data: Blob): void {
  const url = URL.createObjectURL(data);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  // The download may still be reading the object when click() returns.
  setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
}

async function serviceWorkerRegistration(): Promise<ServiceWorkerRegistration | undefined> {
  const container = typeof navigator === "undefined" ? undefined : navigator.serviceWorker;
  if (!container) return undefined;
  try {
    return await container.getRegistration();
  } catch {
    // Refused outside a secure context: no worker to show through.
    return undefined;
  }
}

const notifications: Notifications = {
  async allowed() {
    return webNotificationApi()?.permission === "granted";
  },
  async ensurePermission() {
    if (await notifications.allowed()) return true;
    const api = webNotificationApi();
    if (!api) return false;
    return (await api.requestPermission()) === "granted";
  },
  async show(title, body) {
    if (!(await notifications.allowed())) return;
    // Some browsers refuse the plain constructor on a page that a service worker controls.
    const registration = await serviceWorkerRegistration();
    if (registration) {
      await registration.showNotification(title, { body, icon: ICON, badge: ICON });
      return;
    }
    new (webNotificationApi() as typeof Notification)(title, { body });
  },
};

// The browser's own print dialog offers "Zapisz jako PDF" among its printers.
const printing: Printing = {
  savesPdf: false,
  savePdf: () => Promise.reject(new Error("a browser saves a PDF from its print dialog")),
  async print() {
    window.print();
  },
};

// The browser back-end's code is loaded only when first needed.
const loadWebDb: typeof openWebDb = (changed, file) => import("../webDb").then((m) => m.openWebDb(changed, file));
const loadRemoval: typeof removeWebDb = (file) => import("../webDb").then((m) => m.removeWebDb(file));

/** `open` and `remove` are the browser back-end; tests give their own. */
export function browserDevice(open: typeof openWebDb = loadWebDb, remove: typeof removeWebDb = loadRemoval): Device {
  // The journal this tab opened last; its worker holds the storage state and the backup.
  let opened: WebJournal | null = null;
  let openedFile: string | null = null;
  const listeners = new Set<() => void>();

  async function openFile(file?: string): Promise<JournalDb> {
    const journal = await open(() => {
      for (const listener of listeners) listener();
    }, file);
    opened = journal;
    openedFile = file ?? null;
    return journal.db;
  }

  function journal(): WebJournal {
    if (!opened) throw new Error("this journal keeps no copy on this device");
    return opened;
  }

  const backup: JournalBackup = {
    takesFile: true,
    keepsReplaced: "download",
    async save(name) {
      download(name, new Blob([await journal().backup.exportBytes()], { type: DATABASE_TYPE }));
      return true;
    },
    async check(file) {
      const { db, backup: bytes } = journal();
      if (!file) return null;
      // A tab whose journal lives only in its memory would lose the restored copy when it closes.
      if (!db.persistent) return "transient";
      return bytes.check(new Uint8Array(await file.arrayBuffer()));
    },
    async restore(keptName) {
      const { backup: bytes } = journal();
      download(keptName, new Blob([await bytes.exportBytes()], { type: DATABASE_TYPE }));
      await bytes.restore();
    },
    async cancel() {
      await journal().backup.drop();
    },
  };

  return {
    openLocalJournal: () => openFile(),
    async openAccountJournal(user): Promise<JournalDb> {
      return openFile(`/${accountJournalFile(user)}`);
    },
    async removeAccountJournal(user): Promise<void> {
      const file = `/${accountJournalFile(user)}`;
      await remove(file);
      // Its storage state and backup went with it.
      if (openedFile === file) {
        opened = null;
        openedFile = null;
      }
    },
    opensJournalEarly: false,
    journalStorage: {
      home: "browser",
      notice: () => opened?.notice,
      leftBehind: () => opened?.leftBehind ?? 0,
      onChange(listener) {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
    },
    backup,
    async saveTextFile(name, text, mediaType = "text/plain") {
      const contents = typeof text === "function" ? text() : text;
      download(name, new Blob([contents], { type: `${mediaType};charset=utf-8` }));
      return true;
    },
    copyText,
    notifications,
    printing,
    receivesAccountHandOff: false,
  };
}
