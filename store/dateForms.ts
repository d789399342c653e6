import { parseLocalDay } from "./days";

// Formatters are costly to build and are used in long lists, so each is made once.
const longFormat = new Intl.DateTimeFormat("pl-PL", { weekday: "long", day: "numeric", month: "long" });
const shortFormat = new Intl.DateTimeFormat("pl-PL", { weekday: "short", day: "numeric", month: "short" });
const dayMonthFormat = new Intl.DateTimeFormat("pl-PL", { day: "numeric", month: "short" });
const numericDateTimeFormat = new Intl.DateTimeFormat("pl-PL", {
  day: "numeric",
  month: "2-digit",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
  second: "2-digit",
  hourCycle: "h23",
});
const clockFormat = new Intl.DateTimeFormat("pl-PL", { hour: "2-digit", minute: "2-digit", hourCycle: "h23" });

/** "wtorek, 4 marca" */
export const longDate = (day: string): string => longFormat.format(parseLocalDay(day));

/** "wt., 4 mar" */
export const shortDate = (day: string): string => shortFormat.format(parseLocalDay(day));

/** "4 mar" */
export const dayMonth = (day: string): string => dayMonthFormat.format(parseLocalDay(day));

/** "21:15" */
export const clockTime = (moment: Date): string => clockFormat.format(moment);

/** "5.01.2025, 07:05:09" */
export const numericDateTime = (moment: Date): string => numericDateTimeFormat.format(moment);
