import { afterEach, describe, expect, it, vi } from "vitest";
import { addDays, lastDays, localDay, parseLocalDay } from "./days";

afterEach(() => {
  vi.useRealTimers();
});

describe("localDay", () => {
  it.each([
    ["2025-06-30T21:59:59.000Z", "2025-06-30"], // 23:59:59 local, summer
    ["2025-06-30T22:30:00.000Z", "2025-07-01"], // 00:30 local, UTC still the day before
    ["2025-01-31T22:59:59.999Z", "2025-01-31"], // 23:59:59.999 local, winter
    ["2025-01-31T23:00:00.000Z", "2025-02-01"],
  ])("%s is local day %s", (instant, day) => {
    expect(localDay(new Date(instant))).toBe(day);
  });

  it("defaults to now", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2025-03-30T22:15:00.000Z"));
    expect(localDay()).toBe("2025-03-31");
  });
});

describe("parseLocalDay", () => {
  it.each([
    ["2025-03-04", "2025-03-03T23:00:00.000Z"],
    ["2025-03-30", "2025-03-29T23:00:00.000Z"], // clocks go forward later that night
    ["2025-03-31", "2025-03-30T22:00:00.000Z"],
    ["2025-10-26", "2025-10-25T22:00:00.000Z"], // clocks go back later that night
    ["2025-10-27", "2025-10-26T23:00:00.000Z"],
  ])("%s starts at local midnight", (day, instant) => {
    const moment = parseLocalDay(day);
    expect(moment.toISOString()).toBe(instant);
    expect(localDay(moment)).toBe(day);
  });

  it("gives an invalid moment for text that is not a day", () => {
    expect(Number.isNaN(parseLocalDay("dziś").getTime())).toBe(true);
  });
});

describe("addDays", () => {
  it.each([
    ["2025-03-01", -1, "2025-02-28"],
    ["2024-03-01", -1, "2024-02-29"],
    ["2025-12-31", 1, "2026-01-01"],
    ["2026-01-01", -1, "2025-12-31"],
    ["2025-01-31", 1, "2025-02-01"],
    ["2025-03-04", 0, "2025-03-04"],
    ["2025-01-01", 365, "2026-01-01"],
    ["2025-02-30", 0, "2025-03-02"], // overlong day rolls over like the calendar
    // Warsaw clock changes: the 23-hour and the 25-hour day.
    ["2025-03-29", 1, "2025-03-30"],
    ["2025-03-30", 1, "2025-03-31"],
    ["2025-03-31", -1, "2025-03-30"],
    ["2025-10-25", 1, "2025-10-26"],
    ["2025-10-26", 1, "2025-10-27"],
    ["2025-10-27", -1, "2025-10-26"],
  ])("%s plus %d days → %s", (day, n, expected) => {
    expect(addDays(day, n)).toBe(expected);
  });
});

describe("lastDays", () => {
  it.each([
    ["2025-04-02", ["2025-03-27", "2025-03-28", "2025-03-29", "2025-03-30", "2025-03-31", "2025-04-01", "2025-04-02"]],
    ["2025-10-29", ["2025-10-23", "2025-10-24", "2025-10-25", "2025-10-26", "2025-10-27", "2025-10-28", "2025-10-29"]],
  ])("seven days up to %s cross the clock change without a gap", (end, days) => {
    expect(lastDays(7, end)).toEqual(days);
  });

  it("of one day is that day alone", () => {
    expect(lastDays(1, "2025-03-30")).toEqual(["2025-03-30"]);
  });

  it("has 30 distinct days ending today by default", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2025-11-02T23:30:00.000Z")); // 00:30 local on 3 November
    const days = lastDays(30);
    expect(new Set(days).size).toBe(30);
    expect(days[0]).toBe("2025-10-05");
    expect(days[29]).toBe("2025-11-03");
  });
});
