// The device is chosen once from how the page was loaded; the browser device keeps what only
// the browser's storage knows (why the journal is in memory, what stayed behind, its backup).
import { afterEach, describe, expect, it, vi } from "vitest";
import type { JournalDb } from "../journalDb";
import { fakeHost, leaveHost, pageIn } from "../testing/fakeHost";
import type { BytesBackup, WebJournal } from "../webDb";

const USER = "0f8c1e2a-3b4d-4e5f-8a9b-0c1d2e3f4a5b";
// Anything but a lowercase canonical UUID names no account's copy.
const NOT_ACCOUNTS: [string, unknown][] = [
  ["upper case", USER.toUpperCase()],
  ["one upper-case digit", USER.slice(0, -1) + "B"],
  ["no dashes", USER.replaceAll("-", "")],
  ["a digit short", USER.slice(0, -1)],
  ["a digit over", USER + "0"],
  ["a dash moved", "0f8c1e2a-3b4d4-e5f-8a9b-0c1d2e3f4a5b"],
  ["braces", `{${USER}}`],
  ["a trailing newline", `${USER}\n`],
  ["a path", `../${USER}`],
  ["the local journal", "stillwren"],
  ["a file name", `account-${USER}.db`],
  ["empty", ""],
  ["a number", 42],
  ["null", null],
];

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

describe("the host device's account journals", () => {
  it("loads each account's own database and removes it by the account's id", async () => {
    const other = "ffffffff-0000-4000-b000-123456789abc";
    const host = fakeHost({
      "sql.load": (args) => args?.db,
      "sql.select": () => [{ n: 1 }],
      "sql.execute": () => [1, 7],
      "journal.remove_account_copy": () => true,
    });
    pageIn(host);
    const device = (await import("./hostDevice")).hostDevice();
    const first = await device.openAccountJournal(USER);
    const second = await device.openAccountJournal(other);
    expect(first.persistent).toBe(true);
    expect(await first.select("SELECT 1 AS n")).toEqual([{ n: 1 }]);
    expect(await second.execute("DELETE FROM t WHERE id = $1", ["x"])).toBe(1);
    await device.removeAccountJournal(USER);
    expect(host.calls).toEqual([
      { command: "sql.load", args: { db: `sqlite:account-${USER}.db` } },
      { command: "sql.load", args: { db: `sqlite:account-${other}.db` } },
      { command: "sql.select", args: { db: `sqlite:account-${USER}.db`, query: "SELECT 1 AS n", values: [] } },
      {
        command: "sql.execute",
        args: { db: `sqlite:account-${other}.db`, query: "DELETE FROM t WHERE id = $1", values: ["x"] },
      },
      { command: "journal.remove_account_copy", args: { user: USER } },
    ]);
  });

  it("passes on the host's refusal to remove a copy", async () => {
    const host = fakeHost({
      "journal.remove_account_copy": () =>
        Promise.reject(Object.assign(new Error("cannot delete"), { code: "write_failed" })),
    });
    pageIn(host);
    const device = (await import("./hostDevice")).hostDevice();
    await expect(device.removeAccountJournal(USER)).rejects.toMatchObject({ code: "write_failed" });
  });

  it.each(NOT_ACCOUNTS)("refuses %s as an account without asking the host", async (_, user) => {
    const host = fakeHost({ "sql.load": (args) => args?.db, "journal.remove_account_copy": () => true });
    pageIn(host);
    const device = (await import("./hostDevice")).hostDevice();
    await expect(device.openAccountJournal(user as string)).rejects.toMatchObject({ code: "bad_arguments" });
    await expect(device.removeAccountJournal(user as string)).rejects.toMatchObject({ code: "bad_arguments" });
    expect(host.calls).toEqual([]);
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
    const files: (string | undefined)[] = [];
    const removed: string[] = [];
    const remove = vi.fn(async (file: string) => removed.push(file) > 0);
    const device = browserDevice(async (onChange, file) => {
      changed = onChange ?? (() => {});
      files.push(file);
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
    }, remove);
    return { device, db, state, bytes, files, removed, remove, changed: () => changed() };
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

  it("opens each account's copy in its own file beside the local journal, and removes only that file", async () => {
    const { device, files, removed } = await opened();
    await device.openLocalJournal();
    await device.openAccountJournal(USER);
    expect(files).toEqual([undefined, `/account-${USER}.db`]);
    expect(device.journalStorage.notice()).toBe("other-tab");
    await device.removeAccountJournal(USER);
    expect(removed).toEqual([`/account-${USER}.db`]);
    // The removed copy's storage state and backup went with it.
    expect(device.journalStorage.notice()).toBeUndefined();
    await expect(device.backup.check(null)).rejects.toThrow("this journal keeps no copy on this device");
  });

  it("keeps the journal it shows when another account's copy is removed", async () => {
    const { device, removed } = await opened();
    await device.openLocalJournal();
    await device.removeAccountJournal(USER);
    expect(removed).toEqual([`/account-${USER}.db`]);
    expect(device.journalStorage.notice()).toBe("other-tab");
  });

  it.each(NOT_ACCOUNTS)("refuses %s as an account without touching the storage", async (_, user) => {
    const { device, files, remove } = await opened();
    await expect(device.openAccountJournal(user as string)).rejects.toMatchObject({ code: "bad_arguments" });
    await expect(device.removeAccountJournal(user as string)).rejects.toMatchObject({ code: "bad_arguments" });
    expect(files).toEqual([]);
    expect(remove).not.toHaveBeenCalled();
  });
});
