// The one-line states of the start screen, worded from its data.
import { type OrvelleAccess, type OrvelleData, periodStart, unlockCounts } from "../../account/orvelle";
import type { DayEntry } from "../../checkin/entries";
import { formatNumberPl, pluralPl } from "../../store/wording";
import type { DashboardCounts, Loadable } from "./startData";

export function entryStatus(entries: Loadable<DayEntry[]>, today: string): string {
  switch (entries.state) {
    case "ready":
      return entries.value.some((entry) => entry.day === today)
        ? "Wpis na dziś zapisany"
        : "Nie masz jeszcze wpisu na dziś";
    case "failed":
      return "Nie udało się wczytać wpisów";
    case "loading":
      return "Wczytywanie wpisów…";
  }
}

export type DayMark = "saved" | "missing" | "unknown";

export function dayMark(entries: Loadable<DayEntry[]>, day: string): DayMark {
  if (entries.state !== "ready") return "unknown";
  return entries.value.some((entry) => entry.day === day) ? "saved" : "missing";
}

export const dayMarkText: Record<DayMark, string> = {
  saved: "wpis zapisany",
  missing: "brak wpisu",
  unknown: "brak danych",
};

export interface TodayDetail {
  text: string;
  /** The row asks for today's entry. */
  callToAction: boolean;
}

export function todayDetail(entries: Loadable<DayEntry[]>, today: string): TodayDetail {
  if (entries.state !== "ready") return { text: "Otwórz", callToAction: false };
  const entry = entries.value.find((candidate) => candidate.day === today);
  if (!entry) return { text: "Zrób wpis", callToAction: true };
  const text = entry.sleepHours === null ? "Zapisano" : `Zapisano · ${formatNumberPl(entry.sleepHours)} h snu`;
  return { text, callToAction: false };
}

export function thoughtsDetail(counts: Loadable<DashboardCounts>, thoughtPreview: string | null): string {
  if (thoughtPreview !== null) return thoughtPreview;
  switch (counts.state) {
    case "ready":
      return pluralPl(counts.value.notes, "notatka", "notatki", "notatek");
    case "failed":
      return "Brak danych";
    case "loading":
      return "…";
  }
}

export function messagesDetail(counts: Loadable<DashboardCounts>): string {
  switch (counts.state) {
    case "ready":
      return counts.value.ready > 0 ? pluralPl(counts.value.ready, "nowa", "nowe", "nowych") : "Brak nowych";
    case "failed":
      return "Brak danych";
    case "loading":
      return "…";
  }
}

/** Unlocks of sites since 00:00 of the Monday of the week that holds `today`. */
export function weekUnlocks(orvelle: OrvelleData, today: string): number {
  const history = orvelle.snapshot?.history ?? [];
  return unlockCounts(history, periodStart("WEEK", today)).total;
}

export interface OrvelleDetail {
  text: string;
  /** The status dot before the text; null while an account's access is still being checked. */
  dot: "filled" | "empty" | null;
}

const connected: readonly OrvelleAccess[] = ["ready", "legacy", "password"];

export function orvelleDetail(orvelle: OrvelleData | undefined, today: string): OrvelleDetail {
  if (!orvelle || orvelle.owner === null) return { text: "Wyłączony", dot: "empty" };
  const dot = orvelle.access === "checking" ? null : connected.includes(orvelle.access) ? "filled" : "empty";
  return { text: orvelleText(orvelle, today), dot };
}

function orvelleText(orvelle: OrvelleData, today: string): string {
  if (orvelle.error) return "Odśwież dane Orvelle";
  if (orvelle.snapshot) {
    const unlocks = pluralPl(weekUnlocks(orvelle, today), "odblokowanie", "odblokowania", "odblokowań");
    return `${unlocks} w tym tygodniu`;
  }
  switch (orvelle.access) {
    case "inactive":
      return "Wyłączony";
    case "checking":
      return "Wczytywanie…";
    case "legacy":
      return "Połącz dodatek z kontem";
    default:
      return "Potwierdź hasło";
  }
}
