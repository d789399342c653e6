import type { JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import { useJournalChanges } from "../shell/hooks/useJournalReplacements";
import { PageHeader } from "../shell/ui/PageHeader";
import { SegmentedTabs } from "../shell/ui/SegmentedTabs";
import { classes } from "../shell/ui/classes";
import { ParkForm } from "./ParkForm";
import { ReviewList } from "./ReviewList";
import { TherapyList } from "./TherapyList";
import "./thoughts.css";

type View = "park" | "therapy";

const viewOptions: { value: View; label: string }[] = [
  { value: "park", label: "Odłóż" },
  { value: "therapy", label: "Na terapię" },
];

const wideQuery = "(min-width: 1024px)";

function useWideWindow(): boolean {
  const [wide, setWide] = useState(() => window.matchMedia(wideQuery).matches);
  useEffect(() => {
    const list = window.matchMedia(wideQuery);
    const update = () => setWide(list.matches);
    update();
    list.addEventListener("change", update);
    return () => list.removeEventListener("change", update);
  }, []);
  return wide;
}

/** The park form, the thoughts due for review and the therapy list. */
export function ThoughtsScreen(): JSX.Element {
  const wide = useWideWindow();
  const [view, setView] = useState<View>("park");
  const [therapyRevision, setTherapyRevision] = useState(0);
  // Another device's rows: the therapy list reads again; the review list keeps what it showed.
  const changes = useJournalChanges();
  const therapyChanged = () => setTherapyRevision((revision) => revision + 1);

  // On narrow windows the switch only hides blocks: typed text and loaded lists stay.
  const narrowView = wide ? null : view;

  return (
    <div class={classes("thoughts-screen look-journal calm-in", narrowView && `thoughts-screen--${narrowView}`)}>
      <PageHeader
        title="Myśli"
        subtitle="Odłóż to, co krąży. Wróci jutro rano."
        actions={wide ? undefined : <SegmentedTabs value={view} options={viewOptions} onChange={setView} />}
      />
      <div class="journal-columns">
        <div class="journal-column thoughts-park">
          <ParkForm onTherapyAdded={therapyChanged} />
        </div>
        <div class="journal-column thoughts-lists">
          <ReviewList onTherapyAdded={therapyChanged} />
          <TherapyList revision={therapyRevision + changes} />
        </div>
      </div>
    </div>
  );
}
