import { describe, expect, it } from "vitest";
import type { UnlockEntry } from "./orvelleData";
import { periodStart, unlockCategoryLabels, unlockCounts } from "./unlocks";

const DAY_MS = 86_400_000;

describe("unlockCounts", () => {
  let n = 0;
  const unlock = (timestamp: number, category: string, kind = "SITE_UNLOCK"): UnlockEntry =>
    ({
      id: `u${++n}`,
      timestamp,
      url: "https://example.org/",
      rule: "example.org",
      category,
      reason: "",
      durationMinutes: 5,
      kind,
    }) as UnlockEntry;

  // Today is Sunday 30 March 2025, the day the clocks go forward: 23 hours long.
  const today = Date.parse("2025-03-29T23:00:00.000Z");
  const tomorrow = Date.parse("2025-03-30T22:00:00.000Z");

  it("labels the four categories in order", () => {
    expect(unlockCategoryLabels).toEqual([
      { category: "BOREDOM", label: "Nuda" },
      { category: "RUMINATION", label: "Ruminacja" },
      { category: "NEED", label: "Potrzeba" },
      { category: "OTHER", label: "Inne" },
    ]);
  });

  it.each<[string, UnlockEntry[], Record<string, number>, number]>([
    ["no records", [], { BOREDOM: 0, RUMINATION: 0, NEED: 0, OTHER: 0 }, 0],
    [
      "one of each category inside the day",
      [
        unlock(today, "BOREDOM"),
        unlock(today + 1, "RUMINATION"),
        unlock(tomorrow - 1, "NEED"),
        unlock(today + 5, "OTHER"),
      ],
      { BOREDOM: 1, RUMINATION: 1, NEED: 1, OTHER: 1 },
      4,
    ],
    [
      "settings unlocks",
      [unlock(today + 10, "BOREDOM", "SETTINGS_UNLOCK"), unlock(today + 10, "NEED")],
      { BOREDOM: 0, RUMINATION: 0, NEED: 1, OTHER: 0 },
      1,
    ],
    [
      "records just before the start and exactly at the end",
      [unlock(today - 1, "BOREDOM"), unlock(tomorrow, "BOREDOM"), unlock(tomorrow - 1, "BOREDOM")],
      { BOREDOM: 1, RUMINATION: 0, NEED: 0, OTHER: 0 },
      1,
    ],
    [
      "an unknown category",
      [unlock(today + 10, "CURIOSITY"), unlock(today + 10, "OTHER")],
      { BOREDOM: 0, RUMINATION: 0, NEED: 0, OTHER: 1 },
      1,
    ],
  ])("%s", (_, records, counts, total) => {
    expect(unlockCounts(records, today, tomorrow)).toEqual({ counts, total });
  });

  it("has no end when none is given", () => {
    const records = [unlock(today, "NEED"), unlock(tomorrow + 400 * DAY_MS, "NEED"), unlock(today - 1, "NEED")];
    expect(unlockCounts(records, today)).toEqual({
      counts: { BOREDOM: 0, RUMINATION: 0, NEED: 2, OTHER: 0 },
      total: 2,
    });
  });
});

describe("periodStart", () => {
  it.each<["TODAY" | "WEEK" | "MONTH" | "ALL", Date | number | string, string]>([
    ["ALL", new Date("2025-03-30T12:00:00.000Z"), "1970-01-01T00:00:00.000Z"],
    ["TODAY", new Date("2025-03-30T12:00:00.000Z"), "2025-03-29T23:00:00.000Z"],
    // 00:30 on Monday 31 March in summer time, still Sunday in UTC
    ["TODAY", new Date("2025-03-30T22:30:00.000Z"), "2025-03-30T22:00:00.000Z"],
    ["WEEK", new Date("2025-03-30T22:30:00.000Z"), "2025-03-30T22:00:00.000Z"],
    // A Sunday goes back six days, to the Monday before the clock change
    ["WEEK", new Date("2025-03-30T21:59:59.999Z"), "2025-03-23T23:00:00.000Z"],
    ["WEEK", Date.parse("2025-04-02T10:00:00.000Z"), "2025-03-30T22:00:00.000Z"],
    ["WEEK", "2025-03-05", "2025-03-02T23:00:00.000Z"],
    ["MONTH", new Date("2025-04-01T00:15:00.000+02:00"), "2025-03-31T22:00:00.000Z"],
    ["MONTH", "2025-03-30", "2025-02-28T23:00:00.000Z"],
    ["TODAY", "2025-10-26", "2025-10-25T22:00:00.000Z"],
  ])("%s containing %s starts at %s", (period, moment, start) => {
    expect(new Date(periodStart(period, moment)).toISOString()).toBe(start);
  });
});
