// The web view's or browser's own Notification API, where there is one.

export function webNotificationApi(): typeof Notification | undefined {
  return typeof Notification === "undefined" ? undefined : Notification;
}

/** The page's own notification permission, or undefined without the API. */
export const webViewPermission = (): NotificationPermission | undefined => webNotificationApi()?.permission;
