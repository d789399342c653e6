// Orvelle unlocks counted by category, and where a period of them starts.
import { parseLocalDay } from "../../store/days";
import type { UnlockCategory } from "./orvelleData";

/** The four reasons in the order they are shown, with their short labels. */
export const unlockCategoryLabels: readonly { readonly category: UnlockCategory; readonly label: string }[] = [
  { category: "BOREDOM", label: "Nuda" },
  { category: "RUMINATION", label: "Ruminacja" },
  { category: "NEED", label: "Potrzeba" },
  { category: "OTHER", label: "Inne" },
];

export interface UnlockCounts {
  counts: Record<UnlockCategory, number>;
  total: number;
}

/** What `unlockCounts` needs of a record; the category is checked, not trusted. */
export interface CountableUnlock {
  timestamp: number;
  category: string;
  kind: string;
}

const SETTINGS_UNLOCK = "SETTINGS_UNLOCK";

/** Unlocks of sites from `from` (included) to `to` (excluded; no end when absent), in milliseconds. */
export function unlockCounts(records: readonly CountableUnlock[], from: number, to: number = Infinity): UnlockCounts {
  const counts: Record<UnlockCategory, number> = { BOREDOM: 0, RUMINATION: 0, NEED: 0, OTHER: 0 };
  let total = 0;
  for (const record of records) {
    if (record.kind === SETTINGS_UNLOCK) continue;
    if (!(record.timestamp >= from) || record.timestamp >= to) continue;
    if (!Object.hasOwn(counts, record.category)) continue;
    counts[record.category as UnlockCategory] += 1;
    total += 1;
  }
  return { counts, total };
}

export type UnlockPeriod = "TODAY" | "WEEK" | "MONTH" | "ALL";

/**
 * Where a period that contains `moment` starts, in milliseconds. `moment` is an
 * instant (Date or milliseconds) or a local day.
 */
export function periodStart(period: UnlockPeriod, moment: Date | number | string): number {
  if (period === "ALL") return 0;
  const at = typeof moment === "string" ? parseLocalDay(moment) : new Date(moment);
  // Calendar fields, not multiples of 24 h, so a clock change in between cannot shift the start.
  const start = new Date(at.getFullYear(), at.getMonth(), at.getDate());
  if (period === "WEEK") start.setDate(start.getDate() - ((start.getDay() + 6) % 7));
  else if (period === "MONTH") start.setDate(1);
  return start.getTime();
}
