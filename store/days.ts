// Local calendar days ("2025-03-04"). All arithmetic goes through the local
// calendar fields, never through multiples of 24 h, so a daylight-saving
// change can neither skip nor repeat a day.

const pad2 = (value: number): string => String(value).padStart(2, "0");

/** The local calendar date of `moment`. */
export function localDay(moment: Date = new Date()): string {
  return `${moment.getFullYear()}-${pad2(moment.getMonth() + 1)}-${pad2(moment.getDate())}`;
}

function localMoment(day: string, hours: number, dayOffset = 0): Date {
  const [year, month, date] = day.split("-").map(Number);
  // setFullYear rather than the constructor, which would read years 0–99 as 19xx.
  const moment = new Date(2000, 0, 1, hours);
  moment.setFullYear(year, month - 1, date + dayOffset);
  return moment;
}

/** 00:00 local time of `day`; an invalid Date for text that is not a local day. */
export function parseLocalDay(day: string): Date {
  return localMoment(day, 0);
}

/** The day `n` calendar days after `day` (before it for negative `n`). */
export function addDays(day: string, n: number): string {
  // Noon keeps clear of any clock change, which happens at night.
  return localDay(localMoment(day, 12, n));
}

/** `n` consecutive days ending with `end`, oldest first. */
export function lastDays(n: number, end: string = localDay()): string[] {
  return Array.from({ length: n }, (_, i) => addDays(end, i - (n - 1)));
}
