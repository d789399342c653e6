import { describe, expect, it } from "vitest";
import { useLocalJournalForTests } from "./journal";
import { readSetting, writeSetting } from "./settings";
import { useTestJournal } from "./testing/sqliteJournal";

const journal = useTestJournal();

describe("settings", () => {
  it("reads a key never written as null", async () => {
    expect(await readSetting("reminder.time")).toBeNull();
  });

  it("keeps one row per key with the last value", async () => {
    await writeSetting("reminder.time", "20:00");
    await writeSetting("reminder.enabled", "1");
    await writeSetting("reminder.time", "21:30");

    expect(await readSetting("reminder.time")).toBe("21:30");
    expect(await readSetting("reminder.enabled")).toBe("1");
    expect(journal.raw.prepare("SELECT key, value FROM settings ORDER BY key").all()).toEqual([
      { key: "reminder.enabled", value: "1" },
      { key: "reminder.time", value: "21:30" },
    ]);
  });

  it.each([
    ["readSetting", () => readSetting("reminder.time")],
    ["writeSetting", () => writeSetting("reminder.time", "20:00")],
  ])("%s fails with the journal's error before an owner is fixed", async (_name, operation) => {
    useLocalJournalForTests(async () => journal);
    await expect(operation()).rejects.toThrow("Wybierz dziennik.");
    expect(journal.raw.prepare("SELECT COUNT(*) AS n FROM settings").get()).toEqual({ n: 0 });
  });
});
