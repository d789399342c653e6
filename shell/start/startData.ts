// What the start screen shows and when it looks again. The data is never polled:
// it is read on opening, at the next local midnight or message unlock, whichever
// comes first, when the window becomes visible again, and when the wall clock shows
// a new local day.
import { useEffect, useLayoutEffect, useState } from "preact/hooks";
import { type DayEntry, readEntries } from "../../checkin/entries";
import { listReviewThoughts } from "../../thoughts";
import { catalogue } from "../../store/catalogue";
import { addDays, localDay, parseLocalDay } from "../../store/days";
import { openJournal } from "../../store/journal";
import { useToday } from "../hooks/useToday";

export type Loadable<T> = { state: "loading" } | { state: "failed" } | { state: "ready"; value: T };

export interface DashboardCounts {
  /** Thoughts not deleted, of any status. */
  notes: number;
  /** Messages unlocked at the clock, neither deleted nor sent. */
  ready: number;
  /** The earliest later unlock among messages neither deleted nor sent, or null. */
  nextUnlock: string | null;
}

export interface StartData {
  /** The instant the data belongs to. */
  clock: Date;
  today: string;
  /** Entries of the seven days ending with `today`; a list read for another day counts as loading. */
  entries: Loadable<DayEntry[]>;
  counts: Loadable<DashboardCounts>;
  /** The body of the oldest thought due at the clock, or null. */
  thoughtPreview: string | null;
}

/** Slack after the target, so the instant itself has certainly passed when we look. */
export const WAKE_UP_SLACK_MS = 25;

/** The view of the landscape refreshes on its own, this often. */
export const LANDSCAPE_REFRESH_MS = 30_000;

// The online journal answers through a remote function, so numbers may come back as text.
function count(value: unknown): number {
  const n = Number(value);
  return Number.isFinite(n) ? n : 0;
}

/** The dashboard row at `clock`; fails when the journal does or when no row comes back. */
export async function readDashboardCounts(clock: Date): Promise<DashboardCounts> {
  const db = await openJournal();
  const rows = await db.select(catalogue.dashboardCounts, [clock.toISOString()]);
  const row = rows[0];
  if (!row) throw new Error("dashboardCounts returned no row");
  const next = row.next_unlock;
  return {
    notes: count(row.notes),
    ready: count(row.ready),
    nextUnlock: typeof next === "string" && next !== "" ? next : null,
  };
}

/** The earlier of the next local midnight after `today` and an unlock later than `clock`, in ms. */
export function wakeUpTarget(today: string, clock: Date, nextUnlock: string | null): number {
  const midnight = parseLocalDay(addDays(today, 1)).getTime();
  const unlock = nextUnlock === null ? Number.NaN : Date.parse(nextUnlock);
  return unlock > clock.getTime() && unlock < midnight ? unlock : midnight;
}

export function wakeUpDelay(target: number, now: number): number {
  return Math.max(0, target - now) + WAKE_UP_SLACK_MS;
}

/** The start-screen data, reloaded whenever its clock moves. */
export function useStartData(): StartData {
  const [clock, setClock] = useState(() => new Date());
  const today = localDay(clock);
  const [entries, setEntries] = useState<{ day: string; value: Loadable<DayEntry[]> } | null>(null);
  const [counts, setCounts] = useState<Loadable<DashboardCounts>>({ state: "loading" });
  const [thoughtPreview, setThoughtPreview] = useState<string | null>(null);

  // Layout effects, so the loads start in the same turn as the wake-up that asked for them.
  useLayoutEffect(() => {
    // Answers to an older clock, or to a screen that has gone, are dropped.
    let live = true;
    const day = localDay(clock);
    readEntries(addDays(day, -6), day).then(
      (list) => live && setEntries({ day, value: { state: "ready", value: list } }),
      () => live && setEntries({ day, value: { state: "failed" } }),
    );
    listReviewThoughts(clock).then(
      (due) => live && setThoughtPreview(due.length > 0 ? due[0].body : null),
      () => live && setThoughtPreview(null),
    );
    readDashboardCounts(clock).then(
      (row) => live && setCounts({ state: "ready", value: row }),
      () => live && setCounts({ state: "failed" }),
    );
    return () => {
      live = false;
    };
  }, [clock]);

  const nextUnlock = counts.state === "ready" ? counts.value.nextUnlock : null;
  useLayoutEffect(() => {
    const target = wakeUpTarget(today, clock, nextUnlock);
    const timer = setTimeout(() => setClock(new Date()), wakeUpDelay(target, Date.now()));
    return () => clearTimeout(timer);
  }, [clock, today, nextUnlock]);

  // Timers stall while the computer sleeps: a new day seen on the wall clock wakes the screen too.
  const wallDay = useToday();
  useLayoutEffect(() => {
    if (wallDay !== today) setClock(new Date());
  }, [wallDay]);

  useEffect(() => {
    let hidden = document.visibilityState === "hidden";
    const onVisibility = () => {
      const nowHidden = document.visibilityState === "hidden";
      if (hidden && !nowHidden) setClock(new Date());
      hidden = nowHidden;
    };
    document.addEventListener("visibilitychange", onVisibility);
    return () => document.removeEventListener("visibilitychange", onVisibility);
  }, []);

  return {
    clock,
    today,
    entries: entries && entries.day === today ? entries.value : { state: "loading" },
    counts,
    thoughtPreview,
  };
}

export type LandscapeView = "resting" | "sleeping" | "yawning";

/** Night from 22:00 to 05:00, morning until 11:00, day after that. */
export function landscapeView(moment: Date): LandscapeView {
  const hour = moment.getHours();
  if (hour >= 22 || hour < 5) return "sleeping";
  return hour < 11 ? "yawning" : "resting";
}

/** The view for the current hour, looked at again every 30 s and when the window gains focus. */
export function useLandscapeView(): LandscapeView {
  const [view, setView] = useState(() => landscapeView(new Date()));
  useEffect(() => {
    const update = () => setView(landscapeView(new Date()));
    const timer = setInterval(update, LANDSCAPE_REFRESH_MS);
    window.addEventListener("focus", update);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", update);
    };
  }, []);
  return view;
}
