// System notifications: through the desktop host when hosted, else the browser's own.
import { invoke, isHosted } from "../hostBridge";

const ICON = "/icons/192x192.png";

function browserNotifications(): typeof Notification | undefined {
  return typeof Notification === "undefined" ? undefined : Notification;
}

export async function notificationsAllowed(): Promise<boolean> {
  const api = browserNotifications();
  if (isHosted) {
    // The web view's own decision wins once there is one; until then the host decides.
    if (api && api.permission !== "default") return api.permission === "granted";
    return (await invoke<boolean>("notification.is_permission_granted")) === true;
  }
  return api?.permission === "granted";
}

/** Asks for permission unless it is already there; yields whether notifications may be shown. */
export async function ensureNotificationPermission(): Promise<boolean> {
  if (await notificationsAllowed()) return true;
  if (isHosted) return (await invoke<string>("notification.request_permission")) === "granted";
  const api = browserNotifications();
  if (!api) return false;
  return (await api.requestPermission()) === "granted";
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

/** Shows nothing, and raises nothing, while notifications are not allowed. */
export async function showNotification(title: string, body: string): Promise<void> {
  if (!(await notificationsAllowed())) return;
  if (isHosted) {
    await invoke("notification.notify", { title, body });
    return;
  }
  // Some browsers refuse the plain constructor on a page that a service worker controls.
  const registration = await serviceWorkerRegistration();
  if (registration) {
    await registration.showNotification(title, { body, icon: ICON, badge: ICON });
    return;
  }
  new (browserNotifications() as typeof Notification)(title, { body });
}
