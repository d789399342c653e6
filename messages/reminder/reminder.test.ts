import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The desktop host is the outside: its bridge is faked before any page module reads it.
const host = await vi.hoisted(async () => {
  const { hostThePage, notificationHost } = await import("../../store/testing/fakeHost");
  return hostThePage(notificationHost());
});

import { saveEntry } from "../../checkin/entries";
import { plainEntryInput } from "../../checkin/entries/testing/entryInput";
import { installTestJournal, useTestJournal } from "../../store/testing/sqliteJournal";
import { checkDailyReminder, loadReminderSettings, saveReminderSettings } from "./reminder";

const REMINDER = { title: "stillwren", body: "Jak minął dzień? Krótki wpis, jeśli masz chwilę." };

const journal = useTestJournal();
let writes: { sql: string; params: readonly unknown[] }[];

beforeEach(() => {
  writes = [];
  installTestJournal({
    persistent: true,
    select: (sql, params) => journal.select(sql, params),
    execute: (sql, params = []) => {
      writes.push({ sql, params });
      return journal.execute(sql, params);
    },
  });
  host.reset();
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

/** Local Warsaw time. */
const at = (y: number, mo: number, d: number, h: number, mi: number, s = 0) =>
  vi.setSystemTime(new Date(y, mo - 1, d, h, mi, s));

const settings = () =>
  Object.fromEntries(
    (journal.raw.prepare("SELECT key, value FROM settings ORDER BY key").all() as { key: string; value: string }[]).map(
      (row) => [row.key, row.value],
    ),
  );
const store = (key: string, value: string) =>
  journal.raw.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)").run(key, value);
const notified = () => host.notified();

describe("loadReminderSettings", () => {
  it("is off at 21:00 when nothing was stored", async () => {
    expect(await loadReminderSettings()).toEqual({ enabled: false, time: "21:00" });
  });

  it("reads the stored time and is on only for the text 1", async () => {
    store("reminder_time", "07:05");
    store("reminder_enabled", "1");
    expect(await loadReminderSettings()).toEqual({ enabled: true, time: "07:05" });

    for (const value of ["0", "true", "tak", " 1", "1.0", ""]) {
      journal.raw.prepare("UPDATE settings SET value = ? WHERE key = 'reminder_enabled'").run(value);
      expect(await loadReminderSettings()).toEqual({ enabled: false, time: "07:05" });
    }
  });
});

describe("a damaged reminder time", () => {
  it("reads as 21:00 instead of making the reminder due at any hour", async () => {
    store("reminder_enabled", "1");
    for (const value of ["abc", "7:05", "24:00", "21:60", "", "21:00:00"]) {
      store("reminder_time", value);
      expect(await loadReminderSettings()).toEqual({ enabled: true, time: "21:00" });
    }
  });

  it("is refused when saving, and nothing is written", async () => {
    for (const time of ["", "9:00", "25:00", "12:3x"]) {
      await expect(saveReminderSettings({ enabled: false, time })).rejects.toThrow(
        "Nieprawidłowa godzina przypomnienia.",
      );
    }
    expect(writes).toEqual([]);
  });
});

describe("saveReminderSettings", () => {
  it("turns the reminder on when notifications are allowed, writing the switch first and then the time", async () => {
    expect(await saveReminderSettings({ enabled: true, time: "20:30" })).toEqual({ enabled: true, time: "20:30" });
    expect(writes.map((w) => w.params)).toEqual([
      ["reminder_enabled", "1"],
      ["reminder_time", "20:30"],
    ]);
    expect(host.calls.map((c) => c.command)).toEqual(["notification.is_permission_granted"]);
  });

  it("asks for permission when needed and stores off with the chosen time when it is refused", async () => {
    host.granted = false;
    host.request = "denied";
    expect(await saveReminderSettings({ enabled: true, time: "22:15" })).toEqual({ enabled: false, time: "22:15" });
    expect(settings()).toEqual({ reminder_enabled: "0", reminder_time: "22:15" });
    expect(host.calls.map((c) => c.command)).toEqual([
      "notification.is_permission_granted",
      "notification.request_permission",
    ]);

    host.request = "granted";
    expect(await saveReminderSettings({ enabled: true, time: "22:15" })).toEqual({ enabled: true, time: "22:15" });
    expect(settings()).toEqual({ reminder_enabled: "1", reminder_time: "22:15" });
  });

  it("turning off stores 0, keeps the time and asks nothing; turning on again starts from that time", async () => {
    await saveReminderSettings({ enabled: true, time: "19:45" });
    host.forget();
    expect(await saveReminderSettings({ enabled: false, time: "19:45" })).toEqual({ enabled: false, time: "19:45" });
    expect(settings()).toEqual({ reminder_enabled: "0", reminder_time: "19:45" });
    expect(host.calls).toEqual([]);
    expect(await loadReminderSettings()).toEqual({ enabled: false, time: "19:45" });
  });

  it("lets a failing permission question reach the caller and writes nothing", async () => {
    host.granted = false;
    host.request = "granted";
    host.answers["notification.request_permission"] = () => {
      throw new Error("portal unavailable");
    };
    await expect(saveReminderSettings({ enabled: true, time: "21:00" })).rejects.toThrow("portal unavailable");
    expect(writes).toEqual([]);
  });
});

describe("checkDailyReminder", () => {
  beforeEach(async () => {
    await saveReminderSettings({ enabled: true, time: "21:00" });
    host.forget();
    writes = [];
  });

  it.each([
    ["21:00", [20, 59, 59], [21, 0, 0]],
    ["07:05", [7, 4, 59], [7, 5, 0]],
  ])(
    "set to %s without an entry: nothing a second before, shown from the minute, the day recorded",
    async (time, before, due) => {
      await saveReminderSettings({ enabled: true, time });
      writes = [];
      at(2025, 3, 10, before[0], before[1], before[2]);
      await checkDailyReminder();
      expect(notified()).toEqual([]);
      expect(writes).toEqual([]);

      at(2025, 3, 10, due[0], due[1], due[2]);
      await checkDailyReminder();
      expect(notified()).toEqual([REMINDER]);
      expect(settings().reminder_last_day).toBe("2025-03-10");
    },
  );

  it("comes once a day however often it is checked after the time", async () => {
    for (const [h, m] of [
      [21, 0],
      [21, 0],
      [21, 30],
      [23, 59],
    ]) {
      at(2025, 3, 10, h, m, 30);
      await checkDailyReminder();
    }
    expect(notified()).toEqual([REMINDER]);
  });

  it("does not come on a day whose entry was saved at 20:30, and records nothing", async () => {
    at(2025, 3, 10, 20, 30);
    await saveEntry("2025-03-10", plainEntryInput);
    writes = [];
    for (const minute of [0, 30]) {
      at(2025, 3, 10, 21, minute);
      await checkDailyReminder();
    }
    expect(notified()).toEqual([]);
    expect(writes).toEqual([]);
    expect(settings().reminder_last_day).toBeUndefined();
  });

  it("comes at the first check when the program is opened at 23:30", async () => {
    at(2025, 3, 10, 23, 30);
    await checkDailyReminder();
    expect(notified()).toEqual([REMINDER]);
  });

  it("after midnight the new day waits for the set time again", async () => {
    at(2025, 3, 10, 21, 0);
    await checkDailyReminder();
    at(2025, 3, 11, 0, 0, 30);
    await checkDailyReminder();
    at(2025, 3, 11, 20, 59, 59);
    await checkDailyReminder();
    expect(notified()).toHaveLength(1);
    at(2025, 3, 11, 21, 0, 1);
    await checkDailyReminder();
    expect(notified()).toHaveLength(2);
    expect(settings().reminder_last_day).toBe("2025-03-11");
  });

  it("counts local wall-clock minutes across the spring clock change", async () => {
    // 02:30 does not exist on 30 March 2025 in Warsaw; 03:00 is the first minute after it.
    await saveReminderSettings({ enabled: true, time: "02:30" });
    at(2025, 3, 30, 1, 59, 59);
    await checkDailyReminder();
    expect(notified()).toEqual([]);
    vi.setSystemTime(new Date("2025-03-30T01:00:00.000Z")); // 03:00 CEST
    await checkDailyReminder();
    expect(notified()).toEqual([REMINDER]);
    expect(settings().reminder_last_day).toBe("2025-03-30");
  });

  it("stays silent while off, also for any stored text other than 1", async () => {
    at(2025, 3, 10, 22, 0);
    for (const value of ["0", "yes", "true"]) {
      journal.raw.prepare("UPDATE settings SET value = ? WHERE key = 'reminder_enabled'").run(value);
      await checkDailyReminder();
    }
    expect(host.calls).toEqual([]);
    expect(writes).toEqual([]);
  });

  it("records nothing while notifications are not allowed, so it can still come later that day", async () => {
    host.granted = false;
    at(2025, 3, 10, 21, 0);
    await checkDailyReminder();
    expect(notified()).toEqual([]);
    expect(writes).toEqual([]);

    host.granted = true;
    at(2025, 3, 10, 22, 10);
    await checkDailyReminder();
    expect(notified()).toEqual([REMINDER]);
  });

  it("records the day before showing, so a failure to show brings no second reminder", async () => {
    host.notifyError = "no notification server";
    at(2025, 3, 10, 21, 0);
    await expect(checkDailyReminder()).rejects.toThrow("no notification server");
    expect(settings().reminder_last_day).toBe("2025-03-10");

    host.notifyError = null;
    at(2025, 3, 10, 21, 0, 30);
    await checkDailyReminder();
    expect(notified()).toHaveLength(1);
  });

  it("lets a journal failure reach the caller", async () => {
    installTestJournal({
      persistent: true,
      select: async () => {
        throw new Error("database is locked");
      },
      execute: async () => {
        throw new Error("database is locked");
      },
    });
    at(2025, 3, 10, 21, 0);
    await expect(checkDailyReminder()).rejects.toThrow("database is locked");
    expect(notified()).toEqual([]);
  });
});
