// The report's figures: per measure, per activity and own tag, and the History tab's observations.
import { type DayEntry, fixedActivities, readEntries, tagKey } from "../entries";
import { type Observation, observations, readMessageStats, readThoughtStats } from "../history";
import { parseLocalDay } from "../../store/days";
import { type Period, periodDays } from "./period";

export interface MeasureFigures {
  /** Days with a value. */
  days: number;
  average: number | null;
  min: number | null;
  max: number | null;
  median: number | null;
}

export interface CountedDays {
  label: string;
  days: number;
}

export interface Report {
  period: Period;
  days: string[];
  /** The day the report was made. */
  made: string;
  entries: DayEntry[];
  mood: MeasureFigures;
  anxiety: MeasureFigures;
  sleep: MeasureFigures;
  activities: CountedDays[];
  tags: CountedDays[];
  observations: Observation[];
}

export function measureFigures(values: readonly number[]): MeasureFigures {
  const n = values.length;
  if (n === 0) return { days: 0, average: null, min: null, max: null, median: null };
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(n / 2);
  return {
    days: n,
    average: sorted.reduce((sum, v) => sum + v, 0) / n,
    min: sorted[0],
    max: sorted[n - 1],
    median: n % 2 === 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2,
  };
}

const byCountThenName = (a: CountedDays, b: CountedDays) => b.days - a.days || a.label.localeCompare(b.label, "pl");

/** Own tags by the days that carry them; spellings that differ only in case count as one tag. */
export function tagDays(entries: readonly DayEntry[]): CountedDays[] {
  const counted = new Map<string, CountedDays>();
  for (const entry of entries) {
    for (const key of new Set(entry.customTags.map(tagKey))) {
      const name = entry.customTags.find((t) => tagKey(t) === key) ?? key;
      const found = counted.get(key);
      if (found) found.days += 1;
      else counted.set(key, { label: name, days: 1 });
    }
  }
  return [...counted.values()].sort(byCountThenName);
}

/**
 * The figures of `entries` over `period`. `thoughts` and `messages` are the statistics of the
 * same period, when there are any.
 */
export function reportFigures(
  period: Period,
  made: string,
  entries: readonly DayEntry[],
  thoughts: Parameters<typeof observations>[1] = null,
  messages: Parameters<typeof observations>[2] = null,
): Report {
  const inPeriod = entries.filter((e) => e.day >= period.first && e.day <= period.last);
  const days = periodDays(period);
  return {
    period,
    days,
    made,
    entries: inPeriod,
    mood: measureFigures(inPeriod.map((e) => e.mood)),
    anxiety: measureFigures(inPeriod.map((e) => e.anxiety)),
    sleep: measureFigures(inPeriod.flatMap((e) => (e.sleepHours === null ? [] : [e.sleepHours]))),
    activities: fixedActivities.map(({ key, label }) => ({ label, days: inPeriod.filter((e) => e[key]).length })),
    tags: tagDays(inPeriod),
    observations: observations(inPeriod, thoughts, messages, days.length),
  };
}

/** The longest period whose thought and message sentences ("w tym miesiącu") still hold. */
const MONTH_DAYS = 31;

/**
 * Reads the period's entries and statistics from the open journal. The thought and message
 * statistics count up to now and speak of a month, so they stand only in a period of a month
 * at most that ends today.
 */
export async function loadReport(period: Period, today: string, now: Date = new Date()): Promise<Report> {
  const entries = await readEntries(period.first, period.last);
  if (period.last !== today || periodDays(period).length > MONTH_DAYS) return reportFigures(period, today, entries);
  const since = parseLocalDay(period.first).toISOString();
  const [thoughts, messages] = await Promise.all([
    readThoughtStats(since).catch(() => null),
    readMessageStats(now.toISOString(), since).catch(() => null),
  ]);
  return reportFigures(period, today, entries, thoughts, messages);
}
