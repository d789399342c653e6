import { afterEach, describe, expect, it, vi } from "vitest";
import { clockTime, dayMonth, longDate, shortDate } from "./dateForms";
import { lastDays, parseLocalDay } from "./days";
import { formatDuration, formatNumberPl, pluralPl, relativeTimeLabel, weekdayAbbreviations } from "./wording";

afterEach(() => {
  vi.useRealTimers();
});

describe("date forms", () => {
  it.each([
    ["2025-03-04", "wtorek, 4 marca", "wt., 4 mar", "4 mar"],
    ["2025-05-03", "sobota, 3 maja", "sob., 3 maj", "3 maj"],
    ["2025-03-30", "niedziela, 30 marca", "niedz., 30 mar", "30 mar"],
    ["2025-10-26", "niedziela, 26 października", "niedz., 26 paź", "26 paź"],
    ["2025-09-15", "poniedziałek, 15 września", "pon., 15 wrz", "15 wrz"],
  ])("%s", (day, long, short, dm) => {
    expect([longDate(day), shortDate(day), dayMonth(day)]).toEqual([long, short, dm]);
  });

  it.each([
    [new Date(2025, 2, 4, 0, 5), "00:05"],
    [new Date(2025, 2, 4, 9, 7), "09:07"],
    [new Date(2025, 2, 4, 23, 59, 59), "23:59"],
  ])("clock time of %s is %s", (moment, text) => {
    expect(clockTime(moment)).toBe(text);
  });

  it("weekday abbreviations follow getDay, Sunday first", () => {
    const week = lastDays(7, "2025-03-08"); // Sunday 2 March to Saturday 8 March
    expect(week.map((day) => weekdayAbbreviations[parseLocalDay(day).getDay()])).toEqual([
      "Nd",
      "Pn",
      "Wt",
      "Śr",
      "Cz",
      "Pt",
      "So",
    ]);
  });
});

describe("relativeTimeLabel", () => {
  it.each([
    // now: Wednesday 5 March 2025, 10:00 local
    ["2025-03-05T09:00:00.000Z", "2025-03-05T06:30:00.000Z", "dziś, 07:30"],
    ["2025-03-05T09:00:00.000Z", "2025-03-04T23:00:00.000Z", "dziś, 00:00"],
    ["2025-03-05T09:00:00.000Z", "2025-03-04T22:45:00.000Z", "wczoraj, 23:45"], // under 11 h ago
    ["2025-03-05T09:00:00.000Z", "2025-03-03T23:00:00.000Z", "wczoraj, 00:00"],
    ["2025-03-05T09:00:00.000Z", "2025-03-03T22:59:00.000Z", "pon., 3 mar, 23:59"],
    // Spring-forward night: exactly 24 h before 00:30 on 31 March is already two days back.
    ["2025-03-30T22:30:00.000Z", "2025-03-29T22:30:00.000Z", "sob., 29 mar, 23:30"],
    ["2025-03-30T22:30:00.000Z", "2025-03-30T00:30:00.000Z", "wczoraj, 01:30"],
    // Fall-back night: 25 h before 23:30 on 26 October is still yesterday.
    ["2025-10-26T22:30:00.000Z", "2025-10-25T21:30:00.000Z", "wczoraj, 23:30"],
    ["2025-10-26T22:30:00.000Z", "2025-10-26T00:30:00.000Z", "dziś, 02:30"],
    ["2025-10-26T22:30:00.000Z", "2025-10-26T01:30:00.000Z", "dziś, 02:30"], // the repeated hour
  ])("at %s, %s reads %s", (now, timestamp, label) => {
    expect(relativeTimeLabel(timestamp, new Date(now))).toBe(label);
  });

  it("defaults to now", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2025-03-05T09:00:00.000Z"));
    expect(relativeTimeLabel("2025-03-04T20:15:07.123Z")).toBe("wczoraj, 21:15");
  });
});

describe("formatDuration", () => {
  it.each([
    [0, "mniej niż minuta"],
    [59_999, "mniej niż minuta"],
    [60_000, "1 min"],
    [119_999, "1 min"],
    [45 * 60_000, "45 min"],
    [3_600_000, "1 h"],
    [(23 * 60 + 5) * 60_000, "23 h 5 min"],
    [86_399_999, "23 h 59 min"],
    [86_400_000, "24 h"],
  ])("%d ms → %s", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe("pluralPl", () => {
  it.each([
    [1, "1 notatka"],
    [2, "2 notatki"],
    [5, "5 notatek"],
    [12, "12 notatek"],
    [14, "14 notatek"],
    [21, "21 notatek"],
    [22, "22 notatki"],
    [24, "24 notatki"],
    [101, "101 notatek"],
    [0, "0 notatek"],
    [1.5, "1.5 notatek"],
  ])("%d", (n, text) => {
    expect(pluralPl(n, "notatka", "notatki", "notatek")).toBe(text);
  });
});

describe("formatNumberPl", () => {
  it.each([
    [7.5, "7,5"],
    [8, "8"],
    [1.23456, "1,235"],
    [0.1 + 0.2, "0,3"],
  ])("%d → %s", (n, text) => {
    expect(formatNumberPl(n)).toBe(text);
  });
});
