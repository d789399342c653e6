import { afterEach, describe, expect, it, vi } from "vitest";
import { type FakeHost, leaveHost, notificationHost as fakeHost, pageIn } from "../testing/fakeHost";

// The outside, faked: the desktop host's bridge and the browser's Notification API.

function fakeBrowserNotification(permission: NotificationPermission, answer: NotificationPermission = permission) {
  const shown: { title: string; options?: NotificationOptions }[] = [];
  const FakeNotification = class {
    static permission = permission;
    static requestPermission = vi.fn(async () => {
      FakeNotification.permission = answer;
      return answer;
    });
    constructor(title: string, options?: NotificationOptions) {
      shown.push({ title, options });
    }
  };
  vi.stubGlobal("Notification", FakeNotification);
  return { FakeNotification, shown };
}

function fakeServiceWorker() {
  const shown: { title: string; options?: NotificationOptions }[] = [];
  const registration = {
    showNotification: vi.fn(async (title: string, options?: NotificationOptions) => {
      shown.push({ title, options });
    }),
  };
  vi.stubGlobal("navigator", { serviceWorker: { controller: {}, getRegistration: async () => registration } });
  return shown;
}

// The host device over the fake bridge (read when the bridge module loads), or the browser device.
async function loadLayer(host?: FakeHost) {
  pageIn(host);
  const { notifications: n } = host
    ? (await import("./hostDevice")).hostDevice()
    : (await import("./browserDevice")).browserDevice();
  return {
    notificationsAllowed: n.allowed,
    ensureNotificationPermission: n.ensurePermission,
    showNotification: n.show,
  };
}

afterEach(() => {
  leaveHost();
  vi.unstubAllGlobals();
});

describe("inside the desktop host", () => {
  it("asks the host while the web view has not decided", async () => {
    for (const granted of [true, false]) {
      const host = fakeHost({ granted });
      const layer = await loadLayer(host);
      expect(await layer.notificationsAllowed()).toBe(granted);
      expect(host.calls).toEqual([{ command: "notification.is_permission_granted" }]);
    }

    fakeBrowserNotification("default");
    const host = fakeHost({ granted: true });
    const layer = await loadLayer(host);
    expect(await layer.notificationsAllowed()).toBe(true);
    expect(host.calls).toEqual([{ command: "notification.is_permission_granted" }]);
  });

  it("follows the web view's own decision once there is one", async () => {
    for (const [permission, allowed] of [
      ["granted", true],
      ["denied", false],
    ] as const) {
      fakeBrowserNotification(permission);
      const host = fakeHost({ granted: !allowed });
      const layer = await loadLayer(host);
      expect(await layer.notificationsAllowed()).toBe(allowed);
      expect(host.calls).toEqual([]);
    }
  });

  it("requests permission only when it is not there, and reads the host's answer", async () => {
    let host = fakeHost({ granted: true });
    let layer = await loadLayer(host);
    expect(await layer.ensureNotificationPermission()).toBe(true);
    expect(host.calls.map((c) => c.command)).toEqual(["notification.is_permission_granted"]);

    for (const [answer, result] of [
      ["granted", true],
      ["denied", false],
      ["default", false],
    ] as const) {
      host = fakeHost({ granted: false, request: answer });
      layer = await loadLayer(host);
      expect(await layer.ensureNotificationPermission()).toBe(result);
      expect(host.calls.map((c) => c.command)).toEqual([
        "notification.is_permission_granted",
        "notification.request_permission",
      ]);
    }
  });

  it("shows through the host with the title and body only", async () => {
    const host = fakeHost();
    const layer = await loadLayer(host);
    await layer.showNotification("stillwren", "Jak minął dzień? Krótki wpis, jeśli masz chwilę.");
    expect(host.calls).toEqual([
      { command: "notification.is_permission_granted" },
      {
        command: "notification.notify",
        args: { title: "stillwren", body: "Jak minął dzień? Krótki wpis, jeśli masz chwilę." },
      },
    ]);
  });

  it("shows nothing and raises nothing while not allowed", async () => {
    const host = fakeHost({ granted: false });
    const layer = await loadLayer(host);
    await expect(layer.showNotification("stillwren", "treść")).resolves.toBeUndefined();
    expect(host.calls.map((c) => c.command)).toEqual(["notification.is_permission_granted"]);
  });

  it("passes on the host's failure to show", async () => {
    const layer = await loadLayer(fakeHost({ notifyError: "no notification server" }));
    await expect(layer.showNotification("stillwren", "treść")).rejects.toThrow("no notification server");
  });
});

describe("in a plain browser", () => {
  it("without notifications: never allowed, nothing to ask, nothing shown", async () => {
    const layer = await loadLayer();
    expect(await layer.notificationsAllowed()).toBe(false);
    expect(await layer.ensureNotificationPermission()).toBe(false);
    await expect(layer.showNotification("stillwren", "treść")).resolves.toBeUndefined();
  });

  it("is allowed only when the permission is granted", async () => {
    for (const [permission, allowed] of [
      ["granted", true],
      ["default", false],
      ["denied", false],
    ] as const) {
      fakeBrowserNotification(permission);
      const layer = await loadLayer();
      expect(await layer.notificationsAllowed()).toBe(allowed);
    }
  });

  it("asks the browser when not yet allowed and reads its answer", async () => {
    for (const [answer, result] of [
      ["granted", true],
      ["denied", false],
    ] as const) {
      const { FakeNotification } = fakeBrowserNotification("default", answer);
      const layer = await loadLayer();
      expect(await layer.ensureNotificationPermission()).toBe(result);
      expect(FakeNotification.requestPermission).toHaveBeenCalledTimes(1);
    }

    const { FakeNotification } = fakeBrowserNotification("granted");
    const layer = await loadLayer();
    expect(await layer.ensureNotificationPermission()).toBe(true);
    expect(FakeNotification.requestPermission).not.toHaveBeenCalled();
  });

  it("shows a plain notification with the body when no service worker is registered", async () => {
    const { shown } = fakeBrowserNotification("granted");
    vi.stubGlobal("navigator", { serviceWorker: { controller: null, getRegistration: async () => undefined } });
    const layer = await loadLayer();
    await layer.showNotification("stillwren", "Minęły 24 godziny. Wiadomość czeka na Twoją decyzję.");
    expect(shown).toEqual([
      { title: "stillwren", options: { body: "Minęły 24 godziny. Wiadomość czeka na Twoją decyzję." } },
    ]);
  });

  it("shows through a registered service worker with the icon and badge", async () => {
    const { shown: plain } = fakeBrowserNotification("granted");
    const shown = fakeServiceWorker();
    const layer = await loadLayer();
    await layer.showNotification("stillwren", "Minęły 24 godziny. Wiadomości czekają na Twoją decyzję.");
    expect(shown).toEqual([
      {
        title: "stillwren",
        options: {
          body: "Minęły 24 godziny. Wiadomości czekają na Twoją decyzję.",
          icon: "/icons/192x192.png",
          badge: "/icons/192x192.png",
        },
      },
    ]);
    expect(plain).toEqual([]);
  });

  it("shows nothing while the permission is not granted", async () => {
    const { shown } = fakeBrowserNotification("denied");
    const worker = fakeServiceWorker();
    const layer = await loadLayer();
    await layer.showNotification("stillwren", "treść");
    expect(shown).toEqual([]);
    expect(worker).toEqual([]);
  });
});
