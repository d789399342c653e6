import type { JSX } from "preact";
import { useLayoutEffect, useMemo, useState } from "preact/hooks";
import { type OrvelleData, unlockCounts, useOrvelleData } from "../../account/orvelle";
import { ReminderCard } from "../../messages/reminder";
import { Card } from "../../shell/ui/Card";
import { addDays, lastDays, parseLocalDay } from "../../store/days";
import { useJournalChanges } from "../../shell/hooks/useJournalReplacements";
import { BackupCard, ExportCard } from "../transfer";
import { DayEntryCard } from "./DayEntryCard";
import { type DayEntry, readEntries } from "../entries";
import { buildInsights } from "./insights";
import { InsightsCard } from "./InsightsCard";
import { MoodChart } from "./MoodChart";
import { type MessageStats, type ThoughtStats, readMessageStats, readThoughtStats } from "./stats";
import { UnlocksCard } from "./UnlocksCard";
import "./history.css";

const DAYS = 30;
/** Thirty days of 24 hours: the statistics look back by elapsed time, not by calendar days. */
const STATS_WINDOW_MS = 2_592_000_000;

const startOf = (day: string): number => parseLocalDay(day).getTime();

/** The last 30 days of `today`: chart, picked day, orvelle unlocks, observations, export and reminder. */
export function HistoryScreen(p: {
  today: string;
  orvelle?: OrvelleData;
  owner?: string | null;
  /** Shown beside the export: the doctor's report, which the caller brings. */
  report?: JSX.Element;
}): JSX.Element {
  const fallback = useOrvelleData(p.owner ?? null);
  const orvelle = p.orvelle ?? fallback;
  const days = useMemo(() => lastDays(DAYS, p.today), [p.today]);
  // A restored backup is a new journal: read it again.
  const replacements = useJournalChanges();

  const [entries, setEntries] = useState<DayEntry[] | null>(null);
  const [thoughtStats, setThoughtStats] = useState<ThoughtStats | null>(null);
  const [messageStats, setMessageStats] = useState<MessageStats | null>(null);
  const [selected, setSelected] = useState<string | null>(null);
  // Bumped after an import, so the chart shows the entries it added.
  const [loads, setLoads] = useState(0);

  // Started as the view is committed, not after its first paint: the chart waits on these.
  useLayoutEffect(() => {
    // Results of a load for another today, or arriving after the view is gone, are dropped.
    let current = true;
    const moment = new Date();
    const now = moment.toISOString();
    const since = new Date(moment.getTime() - STATS_WINDOW_MS).toISOString();

    readEntries(days[0], days[days.length - 1]).then(
      (list) => {
        if (!current) return;
        setEntries(list);
        setSelected(
          list.reduce<string | null>((latest, e) => (latest === null || e.day > latest ? e.day : latest), null),
        );
      },
      (error) => {
        if (!current) return;
        console.warn("history: entries", error);
        setEntries([]);
      },
    );
    readThoughtStats(since).then(
      (stats) => current && setThoughtStats(stats),
      (error) => {
        if (!current) return;
        console.warn("history: thought statistics", error);
        setThoughtStats(null);
      },
    );
    readMessageStats(now, since).then(
      (stats) => current && setMessageStats(stats),
      (error) => {
        if (!current) return;
        console.warn("history: message statistics", error);
        setMessageStats(null);
      },
    );
    return () => {
      current = false;
    };
  }, [days, loads, replacements]);

  const entriesByDay = useMemo(() => new Map((entries ?? []).map((e) => [e.day, e])), [entries]);
  const insights = useMemo(
    () => buildInsights(entries, thoughtStats, messageStats, DAYS),
    [entries, thoughtStats, messageStats],
  );

  const history = orvelle.snapshot?.history;
  const hasHistory = Array.isArray(history);
  const monthCounts = hasHistory ? unlockCounts(history, startOf(days[0]), startOf(addDays(p.today, 1))) : null;
  const dayTotal =
    hasHistory && selected !== null && orvelle.error === ""
      ? unlockCounts(history, startOf(selected), startOf(addDays(selected, 1))).total
      : null;

  let chart: JSX.Element;
  if (entries === null) chart = <p class="history-state">Wczytywanie wpisów…</p>;
  else if (entries.length === 0) chart = <p class="history-state">Tu pojawi się wykres, gdy dodasz pierwsze wpisy.</p>;
  else
    chart = (
      <>
        <MoodChart days={days} entriesByDay={entriesByDay} selectedDay={selected} onSelect={setSelected} />
        {selected !== null && (
          <div class="history-day">
            <DayEntryCard day={selected} entry={entriesByDay.get(selected) ?? null} />
            {dayTotal !== null && <p class="history-day__unlocks">{`Odblokowania Orvelle tego dnia · ${dayTotal}`}</p>}
          </div>
        )}
      </>
    );

  return (
    <div class="history">
      <Card class="history-chart">{chart}</Card>
      {orvelle.owner ? <UnlocksCard orvelle={orvelle} counts={monthCounts} /> : null}
      {insights !== null && <InsightsCard insights={insights} />}
      <ExportCard onImported={() => setLoads((n) => n + 1)} />
      {p.report}
      <BackupCard />
      <ReminderCard />
    </div>
  );
}
