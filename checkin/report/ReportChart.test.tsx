import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type DayEntryInput, saveEntry } from "../entries";
import { plainEntryInput } from "../entries/testing/entryInput";
import { useTestJournal } from "../../store/testing/sqliteJournal";
import { render } from "../../store/testing/dom";
import { loadReport } from "./figures";
import { type Period, periodDays } from "./period";

const { ReportDocument } = await import("./ReportDocument");
const { weekday, weeklyMeans } = await import("./ReportChart");

// From Sunday 1 September 2024 to Monday 31 March 2025: 212 days, both Warsaw clock changes
// (27 October and 30 March, both Sundays), weeks without an entry and weeks without sleep.
const long: Period = { first: "2024-09-01", last: "2025-03-31" };
const fixture: [string, Partial<DayEntryInput>][] = [
  ["2024-09-01", { mood: 2, anxiety: 4, sleepHours: 6 }],
  ["2024-09-02", { mood: 4, anxiety: 2, sleepHours: 8 }],
  ["2024-09-04", { mood: 5, anxiety: 1 }],
  ["2024-09-08", { mood: 3, anxiety: 3, sleepHours: 7 }],
  ["2024-09-20", { mood: 1, anxiety: 5 }],
  ["2024-10-27", { mood: 4, anxiety: 2, sleepHours: 9 }],
  ["2024-10-28", { mood: 2, anxiety: 4, sleepHours: 5 }],
  ["2025-03-30", { mood: 5, anxiety: 1, sleepHours: 8 }],
  ["2025-03-31", { mood: 1, anxiety: 5, sleepHours: 4 }],
];

useTestJournal();

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date("2025-03-31T08:00:00.000Z"));
  for (const [day, changes] of fixture) await saveEntry(day, { ...plainEntryInput, ...changes });
});
afterEach(() => vi.useRealTimers());

const chartOf = async (period: Period) => {
  const report = await loadReport(period, "2025-03-31");
  const { container } = render(<ReportDocument report={report} includeNotes={false} />);
  const svg = container.querySelector("svg.report-chart") as SVGElement;
  const path = (measure: string) => svg.querySelector(`.report-chart__${measure}`)?.getAttribute("d") ?? "";
  return {
    report,
    text: container.textContent ?? "",
    label: svg.getAttribute("aria-label"),
    // Each unbroken run of points starts with its own move.
    runs: (measure: string) => path(measure).match(/M/g)?.length ?? 0,
    points: (measure: string) => path(measure).match(/[ML]/g)?.length ?? 0,
    dots: (measure: string) => svg.querySelectorAll(`.report-chart__${measure}-dot`).length,
  };
};

describe("the chart of a long period", () => {
  it("shows each calendar week's means, a week without an entry left empty", async () => {
    const report = await loadReport(long, "2025-03-31");
    expect(report.days).toHaveLength(212);
    const points = weeklyMeans(report.days, new Map(report.entries.map((e) => [e.day, e])));
    // A lone Sunday, thirty whole weeks from Monday 2 September, a lone Monday.
    expect(points.at).toHaveLength(32);
    expect(points.at.slice(0, 3)).toEqual([0, 4, 11]);
    expect(points.at.at(-2)).toBe(207);
    expect(points.at.at(-1)).toBe(211);
    const expected = new Map<number, [number, number, number | null]>([
      [0, [2, 4, 6]],
      // 2, 4 and 8 September: sleep only on two of them.
      [1, [4, 2, 7.5]],
      [3, [1, 5, null]],
      // Monday 21 to Sunday 27 October, the day with 25 hours the last of it.
      [8, [4, 2, 9]],
      [9, [2, 4, 5]],
      [30, [5, 1, 8]],
      [31, [1, 5, 4]],
    ]);
    points.at.forEach((_, k) => {
      const [mood, anxiety, sleep] = expected.get(k) ?? [null, null, null];
      expect([k, points.mood[k], points.anxiety[k], points.sleep[k]]).toEqual([k, mood, anxiety, sleep]);
    });
  });

  it("draws each measure as plain runs of weekly points with gaps kept, dots only for lone weeks, and says so", async () => {
    const chart = await chartOf(long);
    expect(chart.label).toBe("Nastrój, lęk i sen w kolejnych tygodniach okresu");
    // Mood and anxiety: weeks 0–1, 3, 8–9, 30–31; sleep: 0–1, 8–9, 30–31.
    for (const measure of ["mood", "anxiety"]) {
      expect([measure, chart.runs(measure), chart.points(measure)]).toEqual([measure, 4, 7]);
    }
    expect([chart.runs("sleep"), chart.points("sleep")]).toEqual([3, 6]);
    expect([chart.dots("mood"), chart.dots("anxiety"), chart.dots("sleep")]).toEqual([1, 1, 0]);
    expect(chart.text).toContain(
      "Okres dłuższy niż pół roku: każdy punkt wykresu to średnia z jednego tygodnia (od poniedziałku do niedzieli).",
    );
    expect(chart.text).toContain("Przerwa w linii: tydzień bez wpisu.");
    expect(chart.text).not.toContain("linii: dzień bez wpisu");
    // The figures stay those of the days.
    expect(chart.report.mood.days).toBe(9);
  });

  it.each<[string, Period, number, [number, number, number], [number, number, number]]>([
    // Every entry of a short period keeps its dot, however it neighbours.
    ["thirty days", { first: "2024-09-01", last: "2024-09-30" }, 30, [5, 5, 3], [4, 4, 2]],
    // Daily lines longer than a season: only the lone days 4, 8 and 20 September keep one, and
    // of sleep only the 8th's; runs of mood 1–2 Sept, 4, 8, 20, 27–28 Oct.
    ["half a year", { first: "2024-09-01", last: "2025-03-01" }, 182, [3, 3, 1], [5, 5, 3]],
  ])("keeps the days of %s", async (_name, period, days, dots, runs) => {
    const chart = await chartOf(period);
    expect(chart.report.days).toHaveLength(days);
    expect(chart.label).toBe("Nastrój, lęk i sen w kolejnych dniach okresu");
    expect([chart.dots("mood"), chart.dots("anxiety"), chart.dots("sleep")]).toEqual(dots);
    expect([chart.runs("mood"), chart.runs("anxiety"), chart.runs("sleep")]).toEqual(runs);
    expect(chart.text).toContain("Przerwa w linii: dzień bez wpisu.");
    expect(chart.text).not.toContain("średnia z jednego tygodnia");
  });
});

describe("the day of the week", () => {
  it.each([
    ["2024-09-01", 6],
    ["2024-09-02", 0],
    ["2024-10-27", 6],
    ["2025-03-30", 6],
    ["2024-02-29", 3],
    ["2000-03-01", 2],
    ["1999-12-31", 4],
    ["2025-01-01", 2],
  ])("of %s is %i counted from Monday", (day, expected) => {
    expect(weekday(day)).toBe(expected);
  });

  it("turns Monday after each Sunday for ten years", () => {
    const days = periodDays({ first: "2015-01-01", last: "2024-12-31" });
    const monday = new Date(2015, 0, 5, 12);
    expect(days.filter((d) => weekday(d) === 0)).toEqual(
      Array.from({ length: 522 }, (_, i) => {
        const d = new Date(monday);
        d.setDate(monday.getDate() + 7 * i);
        return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
      }),
    );
  });
});
