// Which days a report covers: the last 30 days, the last three months, or two dates.
import { addDays, localDay, parseLocalDay } from "../../store/days";

export type PeriodChoice = "days30" | "months3" | "range";

export const periodLabels: Readonly<Record<PeriodChoice, string>> = {
  days30: "Ostatnie 30 dni",
  months3: "Ostatnie 3 miesiące",
  range: "Od … do …",
};

export interface Period {
  first: string;
  last: string;
}

export const MISSING_DATES = "Podaj obie daty: początek i koniec okresu.";
export const END_BEFORE_START = "Koniec okresu nie może być wcześniej niż jego początek.";
export const NO_ENTRIES = "W wybranym okresie nie ma żadnego wpisu.";

/** True for a real calendar day written as YYYY-MM-DD. */
export function isLocalDay(text: string): boolean {
  if (!/^\d{4}-\d{2}-\d{2}$/.test(text)) return false;
  const moment = parseLocalDay(text);
  return !Number.isNaN(moment.getTime()) && localDay(moment) === text;
}

const MONTH_LENGTHS = [31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

const isLeap = (year: number): boolean => (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;

/** The same date `months` calendar months earlier, held to the last day of a shorter month. */
export function monthsBefore(day: string, months: number): string {
  const [year, month, date] = day.split("-").map(Number);
  const index = year * 12 + (month - 1) - months;
  const y = Math.floor(index / 12);
  const m = index - y * 12;
  const length = m === 1 && isLeap(y) ? 29 : MONTH_LENGTHS[m];
  const pad = (n: number, width = 2) => String(n).padStart(width, "0");
  return `${pad(y, 4)}-${pad(m + 1)}-${pad(Math.min(date, length))}`;
}

/** The period chosen on `today`, or the Polish reason two dates make none. */
export function resolvePeriod(choice: PeriodChoice, today: string, from = "", to = ""): Period | { error: string } {
  if (choice === "days30") return { first: addDays(today, -29), last: today };
  // Three calendar months back, the same date of that month excluded: today is the last day.
  if (choice === "months3") return { first: addDays(monthsBefore(today, 3), 1), last: today };
  if (!isLocalDay(from) || !isLocalDay(to)) return { error: MISSING_DATES };
  if (to < from) return { error: END_BEFORE_START };
  return { first: from, last: to };
}

/** Every day of the period, oldest first. */
export function periodDays(period: Period): string[] {
  const days: string[] = [];
  for (let day = period.first; day <= period.last; day = addDays(day, 1)) days.push(day);
  return days;
}
