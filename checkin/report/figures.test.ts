import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type DayEntryInput, saveEntry } from "../entries";
import { plainEntryInput } from "../entries/testing/entryInput";
import { useTestJournal } from "../../store/testing/sqliteJournal";
import { loadReport, type MeasureFigures } from "./figures";
import { END_BEFORE_START, MISSING_DATES, type Period, type PeriodChoice, resolvePeriod } from "./period";

// A journal around both of Warsaw's clock changes, with long gaps between entries.
const fixture: [string, Partial<DayEntryInput>][] = [
  ["2024-10-27", { mood: 2, anxiety: 2, sleepHours: 9 }],
  ["2024-12-31", { mood: 5, anxiety: 1, sleepHours: 8 }],
  ["2025-01-01", { mood: 1, anxiety: 3 }],
  ["2025-02-10", { mood: 3, anxiety: 2, sleepHours: 6 }],
  ["2025-03-01", { mood: 2, anxiety: 4, sleepHours: 5, rescueMed: true, customTags: ["Kawa"], note: "Źle spałem" }],
  ["2025-03-10", { mood: 4, anxiety: 2, sleepHours: 7.5, walk: true, customTags: ["kawa", "Rower"] }],
  ["2025-03-29", { mood: 3, anxiety: 3, workout: true }],
  ["2025-03-30", { mood: 5, anxiety: 1, sleepHours: 8, workout: true, walk: true, customTags: ["Rower"] }],
  ["2025-03-31", { mood: 1, anxiety: 5, sleepHours: 4, rescueMed: true }],
];

const today = "2025-03-31";
const none: MeasureFigures = { days: 0, average: null, min: null, max: null, median: null };

describe("the report's figures from the journal", () => {
  useTestJournal();

  beforeEach(async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2025-03-31T08:00:00.000Z"));
    for (const [day, changes] of fixture) await saveEntry(day, { ...plainEntryInput, ...changes });
  });
  afterEach(() => vi.useRealTimers());

  it.each<{
    name: string;
    period: [PeriodChoice, string?, string?];
    span: Period & { days: number };
    entries: string[];
    mood: MeasureFigures;
    anxiety: MeasureFigures;
    sleep: MeasureFigures;
    activities: number[];
    tags: [string, number][];
  }>([
    {
      // Thirty days back from the 31st start on the 2nd; 30 March has 23 hours.
      name: "the last 30 days, over the spring clock change",
      period: ["days30"],
      span: { first: "2025-03-02", last: today, days: 30 },
      entries: ["2025-03-10", "2025-03-29", "2025-03-30", "2025-03-31"],
      mood: { days: 4, average: 3.25, min: 1, max: 5, median: 3.5 },
      anxiety: { days: 4, average: 2.75, min: 1, max: 5, median: 2.5 },
      sleep: { days: 3, average: 6.5, min: 4, max: 8, median: 7.5 },
      activities: [1, 2, 2],
      tags: [
        ["Rower", 2],
        ["kawa", 1],
      ],
    },
    {
      // From 1 January: New Year's Eve lies outside.
      name: "the last 3 months",
      period: ["months3"],
      span: { first: "2025-01-01", last: today, days: 90 },
      entries: ["2025-01-01", "2025-02-10", "2025-03-01", "2025-03-10", "2025-03-29", "2025-03-30", "2025-03-31"],
      mood: { days: 7, average: 19 / 7, min: 1, max: 5, median: 3 },
      anxiety: { days: 7, average: 20 / 7, min: 1, max: 5, median: 3 },
      sleep: { days: 5, average: 6.1, min: 4, max: 8, median: 6 },
      activities: [2, 2, 2],
      tags: [
        ["Kawa", 2],
        ["Rower", 2],
      ],
    },
    {
      name: "a single day with its entry",
      period: ["range", "2025-03-29", "2025-03-29"],
      span: { first: "2025-03-29", last: "2025-03-29", days: 1 },
      entries: ["2025-03-29"],
      mood: { days: 1, average: 3, min: 3, max: 3, median: 3 },
      anxiety: { days: 1, average: 3, min: 3, max: 3, median: 3 },
      sleep: none,
      activities: [0, 1, 0],
      tags: [],
    },
    {
      // 27 October has 25 hours: still one day among twelve.
      name: "twelve days over the autumn clock change, one of them with an entry",
      period: ["range", "2024-10-20", "2024-10-31"],
      span: { first: "2024-10-20", last: "2024-10-31", days: 12 },
      entries: ["2024-10-27"],
      mood: { days: 1, average: 2, min: 2, max: 2, median: 2 },
      anxiety: { days: 1, average: 2, min: 2, max: 2, median: 2 },
      sleep: { days: 1, average: 9, min: 9, max: 9, median: 9 },
      activities: [0, 0, 0],
      tags: [],
    },
    {
      name: "a range without entries",
      period: ["range", "2025-02-11", "2025-02-28"],
      span: { first: "2025-02-11", last: "2025-02-28", days: 18 },
      entries: [],
      mood: none,
      anxiety: none,
      sleep: none,
      activities: [0, 0, 0],
      tags: [],
    },
  ])("$name", async (c) => {
    const period = resolvePeriod(c.period[0], today, c.period[1], c.period[2]);
    expect(period).toEqual({ first: c.span.first, last: c.span.last });
    const report = await loadReport(period as Period, today);
    expect(report.days).toHaveLength(c.span.days);
    expect(new Set(report.days).size).toBe(c.span.days);
    expect([report.days[0], report.days.at(-1)]).toEqual([c.span.first, c.span.last]);
    expect(report.entries.map((e) => e.day)).toEqual(c.entries);
    for (const [measure, expected] of [
      [report.mood, c.mood],
      [report.anxiety, c.anxiety],
      [report.sleep, c.sleep],
    ] as const) {
      expect({ ...measure, average: null }).toEqual({ ...expected, average: null });
      if (expected.average === null) expect(measure.average).toBeNull();
      else expect(measure.average).toBeCloseTo(expected.average, 10);
    }
    expect(report.activities).toEqual([
      { label: "Lek doraźny", days: c.activities[0] },
      { label: "Trening", days: c.activities[1] },
      { label: "Spacer", days: c.activities[2] },
    ]);
    expect(report.tags.map((t) => [t.label, t.days])).toEqual(c.tags);
    expect(report.made).toBe(today);
  });

  it("carries the History tab's observations with the entries each rests on", async () => {
    // Five more workout days and five without make the workout comparison.
    for (const day of ["2025-03-20", "2025-03-21", "2025-03-22", "2025-03-23", "2025-03-24"])
      await saveEntry(day, { ...plainEntryInput, mood: 4, workout: true });
    for (const day of ["2025-03-15", "2025-03-16", "2025-03-17"]) await saveEntry(day, { ...plainEntryInput, mood: 2 });
    const report = await loadReport(resolvePeriod("days30", today) as Period, today);
    // Workout: 4,4,4,4,4,3,5 (7 days) against 4,2,2,2,1 (5 days).
    expect(report.observations).toEqual([
      { text: "W dni z treningiem nastrój średnio 4,0. Bez treningu — 2,2.", sub: null, n: 12 },
      { text: "Nastrój: najczęściej 2–4, najniżej 1, najwyżej 5.", sub: "Wpisy w 12 z 30 dni.", n: 12 },
    ]);
  });
});

describe("resolvePeriod", () => {
  it.each<[string, PeriodChoice, string, string, string, Period | { error: string }]>([
    ["30 days across the spring change", "days30", "2025-04-15", "", "", { first: "2025-03-17", last: "2025-04-15" }],
    ["3 months from the last of May", "months3", "2025-05-31", "", "", { first: "2025-03-01", last: "2025-05-31" }],
    ["3 months into a leap February", "months3", "2024-05-29", "", "", { first: "2024-03-01", last: "2024-05-29" }],
    ["3 months across the new year", "months3", "2025-02-15", "", "", { first: "2024-11-16", last: "2025-02-15" }],
    ["two dates", "range", today, "2015-04-01", "2025-03-31", { first: "2015-04-01", last: "2025-03-31" }],
    ["one day", "range", today, "2025-03-05", "2025-03-05", { first: "2025-03-05", last: "2025-03-05" }],
    ["the end before the start", "range", today, "2025-03-05", "2025-03-04", { error: END_BEFORE_START }],
    ["a missing end", "range", today, "2025-03-05", "", { error: MISSING_DATES }],
    ["a day that does not exist", "range", today, "2025-02-29", "2025-03-04", { error: MISSING_DATES }],
  ])("%s", (_name, choice, on, from, to, expected) => {
    expect(resolvePeriod(choice, on, from, to)).toEqual(expected);
  });
});

describe("the chart's lines", () => {
  it.each<[string, (number | null)[], string]>([
    ["run on across days with entries", [3, 4, 5], "M0.0,3.0L10.0,4.0L20.0,5.0"],
    ["break at a day without an entry", [3, null, 4, 5], "M0.0,3.0M20.0,4.0L30.0,5.0"],
    ["leave a lone day to its dot", [null, 2, null], "M10.0,2.0"],
    ["draw nothing without entries", [null, null], ""],
  ])("%s", async (_name, values, path) => {
    const { seriesPath } = await import("./ReportChart");
    expect(
      seriesPath(
        values,
        (i) => i * 10,
        (v) => v,
      ),
    ).toBe(path);
  });
});
