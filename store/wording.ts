import { addDays, localDay } from "./days";
import { clockTime, shortDate } from "./dateForms";

/** Indexed by `Date.getDay()`, Sunday first. */
export const weekdayAbbreviations: readonly string[] = ["Nd", "Pn", "Wt", "Śr", "Cz", "Pt", "So"];

const pluralRules = new Intl.PluralRules("pl");
const numberFormat = new Intl.NumberFormat("pl");

/** "dziś, 07:30", "wczoraj, 23:45" or "pon., 3 mar, 23:59". */
export function relativeTimeLabel(timestamp: string, now: Date = new Date()): string {
  const moment = new Date(timestamp);
  const day = localDay(moment);
  const today = localDay(now);
  const time = clockTime(moment);
  // Calendar days, not elapsed hours: last night's entry is "wczoraj" even under 24 h ago.
  if (day === today) return `dziś, ${time}`;
  if (day === addDays(today, -1)) return `wczoraj, ${time}`;
  return `${shortDate(day)}, ${time}`;
}

/** Hours and whole minutes; a started minute never counts, so a countdown never overstates. */
export function formatDuration(ms: number): string {
  if (ms < 60_000) return "mniej niż minuta";
  const minutes = Math.floor(ms / 60_000);
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  if (hours === 0) return `${rest} min`;
  if (rest === 0) return `${hours} h`;
  return `${hours} h ${rest} min`;
}

/** "1 notatka", "3 notatki", "5 notatek"; fractions take the many form. */
export function pluralPl(n: number, one: string, few: string, many: string): string {
  const category = pluralRules.select(n);
  const form = category === "one" ? one : category === "few" ? few : many;
  return `${n} ${form}`;
}

/** "7,5": decimal comma, at most three decimals. */
export function formatNumberPl(n: number): string {
  return numberFormat.format(n);
}
