import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The desktop host is the outside: its bridge is faked before any page module reads it.
const host = await vi.hoisted(async () => {
  const { hostThePage, notificationHost } = await import("../store/testing/fakeHost");
  return hostThePage(notificationHost());
});

import { catalogue } from "../store/catalogue";
import { installTestJournal, useTestJournal } from "../store/testing/sqliteJournal";
import { lockNewMessage, postponeByDay } from "./messages";
import { saveReminderSettings } from "./reminder";
import { SCHEDULER_INTERVAL_MS, schedulerTick, startScheduler } from "./scheduler";

const REMINDER = { title: "stillwren", body: "Jak minął dzień? Krótki wpis, jeśli masz chwilę." };
const ONE = { title: "stillwren", body: "Minęły 24 godziny. Wiadomość czeka na Twoją decyzję." };
const MANY = { title: "stillwren", body: "Minęły 24 godziny. Wiadomości czekają na Twoją decyzję." };
const DAY = 86_400_000;

const journal = useTestJournal();
let failReads: string | null;
let dueReads: number;
let stop: (() => void) | undefined;

beforeEach(() => {
  failReads = null;
  dueReads = 0;
  installTestJournal({
    persistent: true,
    select: async (sql, params) => {
      if (failReads) throw new Error(failReads);
      if (sql === catalogue.dueMessages) dueReads += 1;
      return journal.select(sql, params);
    },
    execute: (sql, params) => journal.execute(sql, params),
  });
  host.reset();
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2025, 2, 10, 12, 0, 0));
});

afterEach(() => {
  stop?.();
  stop = undefined;
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const unannounced = () =>
  (journal.raw.prepare("SELECT COUNT(*) AS n FROM messages WHERE notified_at IS NULL").get() as { n: number }).n;

/** Lets the passes that are due by now run to their end. */
const settle = () => vi.advanceTimersByTimeAsync(0);
const advance = (ms: number) => vi.advanceTimersByTimeAsync(ms);

/** Holds every notification until released, keeping a pass running. */
const gate = () => host.hold("notification.notify");

describe("schedulerTick", () => {
  it("announces one unlocked message with the singular body and marks it", async () => {
    await lockNewMessage("Ania", "Przepraszam.");
    await advance(DAY);
    await schedulerTick();
    expect(host.notified()).toEqual([ONE]);
    expect(unannounced()).toBe(0);

    await schedulerTick();
    expect(host.notified()).toEqual([ONE]);
  });

  it("three messages unlocked between two passes give one notification with the plural body", async () => {
    for (const body of ["jeden", "dwa", "trzy"]) await lockNewMessage("", body);
    await schedulerTick();
    expect(host.notified()).toEqual([]);
    await advance(DAY);
    await schedulerTick();
    expect(host.notified()).toEqual([MANY]);
    expect(unannounced()).toBe(0);
  });

  it("shows the reminder before the messages", async () => {
    await saveReminderSettings({ enabled: true, time: "21:00" });
    vi.setSystemTime(new Date(2025, 2, 9, 21, 30));
    await lockNewMessage("", "jeden");
    vi.setSystemTime(new Date(2025, 2, 10, 21, 30));
    await schedulerTick();
    expect(host.notified()).toEqual([REMINDER, ONE]);
  });

  it("marks due messages announced even when notifications are not allowed; they are not announced later", async () => {
    await lockNewMessage("", "jeden");
    await advance(DAY);
    host.granted = false;
    await schedulerTick();
    expect(host.notified()).toEqual([]);
    expect(unannounced()).toBe(0);

    host.granted = true;
    await schedulerTick();
    expect(host.notified()).toEqual([]);
  });

  it("announces a message again when it unlocks again after a postponement", async () => {
    const message = await lockNewMessage("", "jeden");
    await advance(DAY);
    await schedulerTick();
    await postponeByDay(message.id);
    await schedulerTick();
    expect(host.notified()).toEqual([ONE]);
    await advance(DAY);
    await schedulerTick();
    expect(host.notified()).toEqual([ONE, ONE]);
  });

  it("a failing reminder check ends the pass: the messages wait for the next one", async () => {
    await lockNewMessage("", "jeden");
    await advance(DAY);
    failReads = "database is locked";
    await expect(schedulerTick()).rejects.toThrow("database is locked");
    expect(dueReads).toBe(0);
    expect(unannounced()).toBe(1);

    failReads = null;
    await schedulerTick();
    expect(host.notified()).toEqual([ONE]);
  });
});

describe("startScheduler", () => {
  it("runs a pass at once and then one every 30 s", async () => {
    stop = startScheduler();
    await settle();
    expect(dueReads).toBe(1);
    await advance(SCHEDULER_INTERVAL_MS - 1);
    expect(dueReads).toBe(1);
    await advance(1);
    expect(dueReads).toBe(2);
    await advance(10 * SCHEDULER_INTERVAL_MS);
    expect(dueReads).toBe(12);
  });

  it("the reminder at 21:00 comes with the first pass at or after it, and once", async () => {
    await saveReminderSettings({ enabled: true, time: "21:00" });
    vi.setSystemTime(new Date(2025, 2, 10, 20, 59, 10));
    stop = startScheduler();
    await settle();
    await advance(SCHEDULER_INTERVAL_MS); // 20:59:40
    expect(host.notified()).toEqual([]);
    await advance(SCHEDULER_INTERVAL_MS); // 21:00:10
    expect(host.notified()).toEqual([REMINDER]);
    await advance(120 * SCHEDULER_INTERVAL_MS);
    expect(host.notified()).toEqual([REMINDER]);
  });

  it("announces at the first pass after the unlock", async () => {
    await lockNewMessage("", "jeden");
    stop = startScheduler();
    await settle();
    await advance(DAY - 10_000); // the last pass before the unlock ran 20 s before it
    expect(host.notified()).toEqual([]);
    await advance(10_000);
    expect(host.notified()).toEqual([ONE]);
  });

  it("warns with the label scheduler when a pass fails and goes on with the next pass", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    await lockNewMessage("", "jeden");
    await advance(DAY);
    failReads = "database is locked";
    stop = startScheduler();
    await settle();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toBe("scheduler");
    expect((warn.mock.calls[0][1] as Error).message).toBe("database is locked");
    expect(unannounced()).toBe(1);

    failReads = null;
    await advance(SCHEDULER_INTERVAL_MS);
    expect(host.notified()).toEqual([ONE]);
    expect(warn).toHaveBeenCalledTimes(1);
  });

  it("a failure to show is warned about; the messages stay announced", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    host.notifyError = "no notification server";
    await lockNewMessage("", "jeden");
    await advance(DAY);
    stop = startScheduler();
    await settle();
    expect(warn).toHaveBeenCalledTimes(1);
    expect(warn.mock.calls[0][0]).toBe("scheduler");
    expect(unannounced()).toBe(0);
    host.notifyError = null;
    await advance(SCHEDULER_INTERVAL_MS);
    expect(host.notified()).toHaveLength(1);
  });

  it("runs one pass at a time: passes due meanwhile collapse into one that waits for it", async () => {
    await lockNewMessage("", "jeden");
    await advance(DAY);
    const release = gate();
    stop = startScheduler();
    await settle();
    expect(host.notified()).toEqual([ONE]); // the first pass is held inside the notification
    expect(dueReads).toBe(1);

    await advance(3 * SCHEDULER_INTERVAL_MS);
    expect(dueReads).toBe(1);

    await lockNewMessage("", "dwa");
    await advance(DAY);
    expect(dueReads).toBe(1);

    release();
    await settle();
    expect(dueReads).toBe(2);
    expect(host.notified()).toEqual([ONE, ONE]);

    await advance(SCHEDULER_INTERVAL_MS);
    expect(dueReads).toBe(3);
  });

  it("stops its timer; a pass waiting when stopped does not run", async () => {
    const release = gate();
    await lockNewMessage("", "jeden");
    await advance(DAY);
    stop = startScheduler();
    await settle();
    await advance(SCHEDULER_INTERVAL_MS);
    expect(dueReads).toBe(1);
    stop();
    release();
    await settle();
    await advance(10 * SCHEDULER_INTERVAL_MS);
    expect(dueReads).toBe(1);
  });

  it("keeps passes one at a time when a scheduler is started while a stopped one's pass still runs", async () => {
    await lockNewMessage("", "jeden");
    await advance(DAY);
    const release = gate();
    const first = startScheduler();
    await settle();
    first();
    stop = startScheduler();
    await settle();
    expect(dueReads).toBe(1);
    release();
    await settle();
    expect(dueReads).toBe(2);
  });
});
