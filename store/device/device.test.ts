// The device is chosen once from how the page was loaded; the browser device keeps what only
// the browser's storage knows (why the journal is in memory, what stayed behind, its backup).
import { afterEach, describe, expect, it, vi } from "vitest";
import type { JournalDb } from "../journalDb";
import { fakeHost, leaveHost, pageIn } from "../testing/fakeHost";
import type { BytesBackup, WebJournal } from "../webDb";

afterEach(() => {
  leaveHost();
  vi.restoreAllMocks();
});

describe("choosing the device", () => {
  it.each([
    ["the desktop host", true, "file", true, "beside", false],
    ["a plain browser", false, "browser", false, "download", true],
  ] as const)("in %s", async (_, hosted, home, early, keeps, takesFile) => {
    pageIn(hosted ? fakeHost() : undefined);
    const { device } = await import("./device");
    const chosen = device();
    expect(chosen.journalStorage.home).toBe(home);
    expect(chosen.opensJournalEarly).toBe(early);
    expect(chosen.receivesAccountHandOff).toBe(hosted);
    expect(chosen.backup.keepsReplaced).toBe(keeps);
    expect(chosen.backup.takesFile).toBe(takesFile);
    // Once: later calls answer the same device.
    expect(device()).toBe(chosen);
  });
});

describe("the host device's journal backup", () => {
  it("sends each step to the host with the journal's key", async () => {
    const host = fakeHost({
      "dialog.save": () => "/home/ola/kopia.db",
      "journal.backup": () => null,
      "journal.choose_backup": () => "newer",
      "journal.restore": () => null,
      "journal.cancel_restore": () => null,
    });
    pageIn(host);
    const { backup } = (await import("./hostDevice")).hostDevice();
    expect(await backup.save("stillwren-kopia-2025-03-10.db")).toBe(true);
    expect(await backup.check()).toBe("newer");
    await backup.restore("ignored.db");
    await backup.cancel();
    expect(host.calls).toEqual([
      {
        command: "dialog.save",
        args: {
          options: { defaultPath: "stillwren-kopia-2025-03-10.db", filters: [{ name: "DB", extensions: ["db"] }] },
        },
      },
      { command: "journal.backup", args: { db: "sqlite:stillwren.db", path: "/home/ola/kopia.db" } },
      { command: "journal.choose_backup", args: { db: "sqlite:stillwren.db" } },
      { command: "journal.restore", args: { db: "sqlite:stillwren.db" } },
      { command: "journal.cancel_restore" },
    ]);
  });

  it("writes nothing when the save dialog is cancelled, and a cancelled choice is no verdict", async () => {
    const host = fakeHost({ "dialog.save": () => null, "journal.choose_backup": () => null });
    pageIn(host);
    const { backup } = (await import("./hostDevice")).hostDevice();
    expect(await backup.save("kopia.db")).toBe(false);
    expect(await backup.check()).toBeNull();
    expect(host.calls.map((c) => c.command)).toEqual(["dialog.save", "journal.choose_backup"]);
  });
});

describe("the browser device's journal", () => {
  async function opened() {
    pageIn();
    await import("../testing/pageDom");
    const { browserDevice } = await import("./browserDevice");
    const state = { persistent: false, notice: "other-tab" as WebJournal["notice"], leftBehind: 0 };
    const db: JournalDb = {
      get persistent() {
        return state.persistent;
      },
      select: async () => [],
      execute: async () => 0,
    };
    const bytes: BytesBackup = {
      exportBytes: vi.fn(async () => new Uint8Array([1, 2])),
      check: vi.fn(async () => "ok" as const),
      restore: vi.fn(async () => {}),
      drop: vi.fn(async () => {}),
    };
    let changed = () => {};
    const device = browserDevice(async (onChange) => {
      changed = onChange ?? (() => {});
      return {
        db,
        get notice() {
          return state.notice;
        },
        get leftBehind() {
          return state.leftBehind;
        },
        backup: bytes,
      };
    });
    return { device, db, state, bytes, changed: () => changed() };
  }

  it("has no backup and no notice before the journal is opened", async () => {
    const { device } = await opened();
    expect(device.journalStorage.notice()).toBeUndefined();
    expect(device.journalStorage.leftBehind()).toBe(0);
    await expect(device.backup.check(null)).rejects.toThrow("this journal keeps no copy on this device");
  });

  it("says what the storage says, and tells its listeners when the tab takes over the stored journal", async () => {
    const { device, db, state, changed } = await opened();
    expect(await device.openLocalJournal()).toBe(db);
    const heard: string[] = [];
    const stop = device.journalStorage.onChange(() => heard.push(`${device.journalStorage.leftBehind()}`));
    expect(device.journalStorage.notice()).toBe("other-tab");
    Object.assign(state, { persistent: true, notice: undefined, leftBehind: 3 });
    changed();
    expect(heard).toEqual(["3"]);
    expect(device.journalStorage.notice()).toBeUndefined();
    stop();
    changed();
    expect(heard).toEqual(["3"]);
  });

  it("keeps the journal it replaces as a download named as told, before it restores", async () => {
    const { device, bytes } = await opened();
    await device.openLocalJournal();
    const names: string[] = [];
    vi.spyOn(URL, "createObjectURL").mockReturnValue("blob:test/0");
    vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      names.push(this.download);
    });
    vi.mocked(bytes.restore).mockImplementation(async () => void names.push("restored"));
    await device.backup.restore("stillwren-przed-przywroceniem-2025-03-10.db");
    expect(names).toEqual(["stillwren-przed-przywroceniem-2025-03-10.db", "restored"]);
    await device.backup.cancel();
    expect(bytes.drop).toHaveBeenCalledTimes(1);
  });
});
