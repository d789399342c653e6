import { useEffect, useLayoutEffect, useRef, useState } from "preact/hooks";
import { useBusyAction } from "../../shell/hooks/useBusyAction";
import { Button } from "../../shell/ui/Button";
import { Card } from "../../shell/ui/Card";
import { Icon } from "../../shell/ui/icons";
import { addDays, localDay, parseLocalDay } from "../../store/days";
import { JournalConflict } from "../../store/journalDb";
import { isBlank } from "../../store/text";
import { parkNewThought } from "../../thoughts";
import { ActivityTagPicker, type TagValuesUpdate } from "./ActivityTagPicker";
import { type DraftStore, type EntryDraft, matchesStored } from "./drafts";
import { type DayEntry, type DayEntryInput, readEntry, saveEntry } from "../entries";
import { RatingPicker } from "./RatingPicker";

/** The entry as edited: mood and anxiety stay unchosen until the user picks them. */
export type FormValues = Omit<DayEntryInput, "mood" | "anxiety"> & { mood: number | null; anxiety: number | null };

export type SaveStatus = "idle" | "saving" | "saved" | "error";

export const defaultSleepHours = 7;

export function emptyValues(): FormValues {
  return {
    mood: null,
    anxiety: null,
    sleepHours: defaultSleepHours,
    rescueMed: false,
    workout: false,
    walk: false,
    customTags: [],
    note: "",
  };
}

const hasText = (text: string) => !isBlank(text);

function valuesOf(entry: DayEntry): FormValues {
  return {
    mood: entry.mood,
    anxiety: entry.anxiety,
    sleepHours: entry.sleepHours ?? defaultSleepHours,
    rescueMed: entry.rescueMed,
    workout: entry.workout,
    walk: entry.walk,
    customTags: entry.customTags,
    note: entry.note,
  };
}

/**
 * The check-in of one day; the screen makes a new form when the day changes.
 * Unsaved edits are kept in `drafts`, and `onUnsavedChange` tells the screen
 * whether there are any, so that it leaves the form on its day while there are.
 */
export function EntryForm(p: {
  day: string;
  onSaved: () => void;
  drafts?: DraftStore;
  onUnsavedChange?: (unsaved: boolean) => void;
}) {
  // A draft of this day, left by an earlier form, takes the place of the first read; one that
  // holds nothing but what is stored is dropped, and the entry is read instead.
  const [draft] = useState(() => {
    const kept = p.drafts?.current();
    if (!kept || kept.day !== p.day) return null;
    if (!matchesStored(kept.values, kept.laterNote, kept.base)) return kept;
    p.drafts?.drop(kept);
    return null;
  });
  const [values, setValues] = useState<FormValues>(() => draft?.values ?? emptyValues());
  const [laterNote, setLaterNote] = useState(draft?.laterNote ?? "");
  const [hasEntry, setHasEntry] = useState(draft?.hasEntry ?? false);
  const [loaded, setLoaded] = useState(draft !== null);
  const [readFailed, setReadFailed] = useState(false);
  const [reads, setReads] = useState(0);
  const [tagsBusy, setTagsBusy] = useState(false);
  const [status, setStatus] = useState<SaveStatus>("idle");
  // Every change counts one edit; the form is unsaved while a change is not covered by a save.
  const edits = useRef(draft ? 1 : 0);
  const [savedEdits, setSavedEdits] = useState(0);
  // What the form shows without edits: the stored entry as last read or saved, or the empty form.
  const base = useRef<FormValues>(draft?.base ?? emptyValues());
  // Edits that come back to what is stored (a toggle on and off, spaces around the note) are none.
  const unsaved = edits.current !== savedEdits && !matchesStored(values, laterNote, base.current);
  const kept = useRef<EntryDraft | null>(draft);
  // One save at a time, also before the disabled button reaches the screen; the status shows it.
  const { start, end, alive } = useBusyAction();
  // The entry's last change as this form knows it; a save over a newer one is refused.
  const seen = useRef<string | null>(draft?.seen ?? null);
  const [refusal, setRefusal] = useState("");

  useEffect(() => {
    if (loaded) return;
    let current = true;
    readEntry(p.day).then(
      (entry) => {
        if (!current || !alive()) return;
        if (entry) {
          seen.current = entry.updatedAt;
          base.current = valuesOf(entry);
          setValues(valuesOf(entry));
          setHasEntry(true);
        }
        setReadFailed(false);
        setLoaded(true);
      },
      (error) => {
        if (!current || !alive()) return;
        console.warn("the day's entry", error);
        setReadFailed(true);
      },
    );
    return () => {
      current = false;
    };
  }, [reads]);

  // Layout effects, so that no event can come between an edit and its draft.
  useLayoutEffect(() => {
    if (!loaded || !p.drafts) return;
    if (unsaved) {
      kept.current = { day: p.day, values, laterNote, hasEntry, seen: seen.current, base: base.current };
      p.drafts.keep(kept.current);
    } else if (kept.current) {
      p.drafts.drop(kept.current);
      kept.current = null;
    }
  }, [loaded, unsaved, values, laterNote, hasEntry]);

  useLayoutEffect(() => {
    p.onUnsavedChange?.(unsaved);
  }, [unsaved]);

  function touched() {
    edits.current++;
    setStatus((current) => (current === "saving" ? current : "idle"));
  }

  function change(patch: Partial<FormValues>) {
    setValues((current) => ({ ...current, ...patch }));
    touched();
  }

  function changeTags(update: TagValuesUpdate) {
    setValues((current) => ({ ...current, ...update(current) }));
    touched();
  }

  const complete = values.mood !== null && values.anxiety !== null;
  const canSave = loaded && (complete || hasText(laterNote)) && status !== "saving" && !tagsBusy;

  async function save(event: Event) {
    event.preventDefault();
    if (!canSave || !start()) return;
    setStatus("saving");
    // Changes made while the save runs are not part of it.
    const snapshot = values;
    const note = laterNote;
    const covered = edits.current;
    // Both steps run to the end even if the form goes away meanwhile; only their results are dropped.
    try {
      if (snapshot.mood !== null && snapshot.anxiety !== null) {
        const saved = await saveEntry(
          p.day,
          { ...snapshot, mood: snapshot.mood, anxiety: snapshot.anxiety },
          seen.current,
        );
        seen.current = saved.updatedAt;
        base.current = valuesOf(saved);
        // A draft that outlives this save must compare against what the save wrote.
        if (kept.current) {
          kept.current.seen = saved.updatedAt;
          kept.current.base = base.current;
          p.drafts?.rewrite(kept.current);
        }
        if (alive()) {
          setHasEntry(true);
          p.onSaved();
        }
      }
      if (hasText(note)) {
        // Back on the calendar day after the one it is now, whichever day the form shows.
        await parkNewThought(note, parseLocalDay(addDays(localDay(), 1)));
        if (alive()) setLaterNote("");
      }
      if (alive()) {
        setSavedEdits(covered);
        setStatus(edits.current === covered ? "saved" : "idle");
      } else if (
        kept.current &&
        (edits.current === covered || matchesStored(kept.current.values, kept.current.laterNote, base.current))
      ) {
        // Saved after the screen was left: its draft holds nothing unsaved any more.
        p.drafts?.drop(kept.current);
      }
    } catch (error) {
      console.warn("saving the day", error);
      if (alive()) {
        setRefusal(error instanceof JournalConflict ? error.message : "");
        setStatus("error");
      }
    } finally {
      end();
    }
  }

  if (readFailed) {
    return (
      <div class="entry-read-error" role="alert">
        <p>Nie udało się wczytać wpisu z tego dnia.</p>
        <Button
          variant="quiet"
          size="sm"
          onClick={() => {
            setReadFailed(false);
            setReads((n) => n + 1);
          }}
        >
          Spróbuj ponownie
        </Button>
      </div>
    );
  }

  if (!loaded) return null;

  const isSaving = status === "saving";

  return (
    <form class="entry-form" onSubmit={save} noValidate>
      <RatingPicker kind="mood" value={values.mood} onChange={(mood) => change({ mood })} />
      <RatingPicker kind="anxiety" value={values.anxiety} onChange={(anxiety) => change({ anxiety })} />
      <RatingPicker kind="sleep" value={values.sleepHours} onChange={(sleepHours) => change({ sleepHours })} />
      <ActivityTagPicker values={values} onChange={changeTags} disabled={isSaving} onBusyChange={setTagsBusy} />
      <Card flat title="Notatka" hint="opcjonalnie" class="entry-note">
        <textarea
          class="text-field entry-text"
          aria-label="Notatka"
          rows={3}
          maxLength={2000}
          placeholder="Kilka słów, jeśli chcesz"
          value={values.note}
          onInput={(event) => change({ note: event.currentTarget.value })}
        />
      </Card>
      <Card flat title="Parę słów na później" hint="opcjonalnie" class="entry-later">
        <textarea
          class="text-field entry-text"
          aria-label="Parę słów na później"
          rows={3}
          maxLength={4000}
          placeholder="Co chcesz przeczytać przy kolejnej wizycie?"
          disabled={isSaving}
          value={laterNote}
          onInput={(event) => {
            setLaterNote(event.currentTarget.value);
            touched();
          }}
        />
      </Card>
      <div class="save-bar">
        <Button type="submit" variant="primary" class="save-button" disabled={!canSave}>
          {status === "saved" ? (
            <>
              <Icon name="check" />
              Zapisano
            </>
          ) : hasEntry ? (
            "Zapisz zmiany"
          ) : (
            "Zapisz"
          )}
        </Button>
        {status === "error" && (
          <p class="save-error" role="alert">
            {refusal || "Nie udało się zapisać. Spróbuj jeszcze raz."}
          </p>
        )}
      </div>
    </form>
  );
}
