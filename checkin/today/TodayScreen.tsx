import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { OrvelleData } from "../../account/orvelle";
import { PageHeader } from "../../shell/ui/PageHeader";
import { SegmentedTabs } from "../../shell/ui/SegmentedTabs";
import { longDate } from "../../store/dateForms";
import { useJournalChanges, useJournalReplacements } from "../../shell/hooks/useJournalReplacements";
import { useToday } from "../../shell/hooks/useToday";
import { createDraftStore, type DraftStore } from "./drafts";
import { EntryForm } from "./EntryForm";
import { OtherVersionNote } from "./OtherVersionNote";
import { HistoryScreen } from "../history";
import { ReportCard } from "../report";
import { RecentEntries } from "./RecentEntries";
import "./today.css";

type TodayTab = "entry" | "history";

const tabOptions: { value: TodayTab; label: string }[] = [
  { value: "entry", label: "Wpis" },
  { value: "history", label: "Historia" },
];

const wideQuery = "(min-width: 1024px)";

function useMediaQuery(query: string): boolean {
  const [matches, setMatches] = useState(() => window.matchMedia(query).matches);
  useEffect(() => {
    const list = window.matchMedia(query);
    const update = () => setMatches(list.matches);
    update();
    list.addEventListener("change", update);
    return () => list.removeEventListener("change", update);
  }, [query]);
  return matches;
}

const capitalised = (text: string) => text.charAt(0).toLocaleUpperCase("pl") + text.slice(1);

/**
 * The shell's orvelle state is only handed on to the history; its draft store keeps
 * unsaved edits while another place is shown.
 */
export function TodayScreen(p: { orvelle?: OrvelleData; drafts?: DraftStore }) {
  const [ownDrafts] = useState(createDraftStore);
  const drafts = p.drafts ?? ownDrafts;
  const [tab, setTab] = useState<TodayTab>("entry");
  const [revision, setRevision] = useState(0);
  const wide = useMediaQuery(wideQuery);
  const today = useToday();
  // After a restored backup the form and the list start again from the new journal.
  const replacements = useJournalReplacements();
  // Another device's rows: the list and the note read again, and so does the form unless the
  // person is editing it, whose words stay as they are until saved.
  const changes = useJournalChanges();
  // Unsaved edits hold the form on their day, so the header names the day a save writes;
  // once nothing is unsaved the form moves on to today.
  const [heldDay, setHeldDay] = useState(() => drafts.current()?.day ?? null);
  const day = heldDay ?? today;
  const onUnsavedChange = useCallback((unsaved: boolean) => setHeldDay(unsaved ? day : null), [day]);
  const formChanges = useRef(changes);
  if (heldDay === null) formChanges.current = changes;
  const onSaved = useCallback(() => setRevision((r) => r + 1), []);
  // Taking another device's version rewrites the entry: the form starts again from it.
  const [taken, setTaken] = useState(0);
  const onTaken = useCallback(() => {
    setTaken((n) => n + 1);
    setRevision((r) => r + 1);
  }, []);
  // The same elements again, so switching to the history and back leaves the hidden form and
  // the list undrawn.
  const form = useMemo(
    () => (
      <EntryForm
        key={`${day}/${replacements}/${formChanges.current}/${taken}`}
        day={day}
        drafts={drafts}
        onUnsavedChange={onUnsavedChange}
        onSaved={onSaved}
      />
    ),
    [day, replacements, formChanges.current, taken, drafts, onUnsavedChange, onSaved],
  );
  const recent = useMemo(() => <RecentEntries day={today} revision={revision + changes} />, [today, revision, changes]);

  return (
    <div class="today-screen look-today calm-in">
      <PageHeader
        title={tab === "entry" ? "Dziś" : "Historia"}
        subtitle={tab === "entry" ? capitalised(longDate(day)) : "Ostatnie 30 dni"}
        actions={<SegmentedTabs value={tab} options={tabOptions} onChange={setTab} />}
      />
      {/* Kept while the history is shown, so unsaved edits survive a visit there. */}
      <div class="today-entry" hidden={tab !== "entry"}>
        <OtherVersionNote key={`${day}/${changes}`} day={day} onTaken={onTaken} />
        {form}
        {wide && recent}
      </div>
      {/* Built afresh on every visit, so it reloads each time. */}
      {tab === "history" && <HistoryScreen today={today} orvelle={p.orvelle} report={<ReportCard today={today} />} />}
    </div>
  );
}
