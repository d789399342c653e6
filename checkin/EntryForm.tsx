import { useEffect, useRef, useState } from "preact/hooks";
import { Button } from "../shell/ui/Button";
import { Card } from "../shell/ui/Card";
import { Icon } from "../shell/ui/icons";
import { addDays, localDay, parseLocalDay } from "../store/days";
import { JournalConflict } from "../store/journalDb";
import { parkNewThought } from "../thoughts/thoughts";
import { ActivityTagPicker, type TagValuesUpdate } from "./ActivityTagPicker";
import { type DayEntryInput, readEntry, saveEntry } from "./entries";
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

const hasText = (text: string) => text.trim() !== "";

/** The check-in of one day; the screen makes a new form when the day changes. */
export function EntryForm(p: { day: string; onSaved: () => void }) {
  const [values, setValues] = useState<FormValues>(emptyValues);
  const [laterNote, setLaterNote] = useState("");
  const [hasEntry, setHasEntry] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [tagsBusy, setTagsBusy] = useState(false);
  const [status, setStatus] = useState<SaveStatus>("idle");
  const alive = useRef(true);
  // Set at once, so a second submission before the next redraw cannot start another save.
  const saving = useRef(false);
  // The entry's last change as this form knows it; a save over a newer one is refused.
  const seen = useRef<string | null>(null);
  const [refusal, setRefusal] = useState("");

  useEffect(() => {
    alive.current = true;
    readEntry(p.day).then(
      (entry) => {
        if (!alive.current) return;
        if (entry) {
          seen.current = entry.updatedAt;
          setValues({
            mood: entry.mood,
            anxiety: entry.anxiety,
            sleepHours: entry.sleepHours ?? defaultSleepHours,
            rescueMed: entry.rescueMed,
            workout: entry.workout,
            walk: entry.walk,
            customTags: entry.customTags,
            note: entry.note,
          });
          setHasEntry(true);
        }
        setLoaded(true);
      },
      (error) => {
        if (!alive.current) return;
        console.warn("today's entry", error);
        setStatus("error");
        setLoaded(true);
      },
    );
    return () => {
      alive.current = false;
    };
  }, []);

  const touched = () => setStatus((current) => (current === "saving" ? current : "idle"));

  function change(patch: Partial<FormValues>) {
    setValues((current) => ({ ...current, ...patch }));
    touched();
  }

  function changeTags(update: TagValuesUpdate) {
    setValues((current) => ({ ...current, ...update(current) }));
    touched();
  }

  const complete = values.mood !== null && values.anxiety !== null;
  const canSave = (complete || hasText(laterNote)) && status !== "saving" && !tagsBusy;

  async function save(event: Event) {
    event.preventDefault();
    if (!canSave || saving.current) return;
    saving.current = true;
    setStatus("saving");
    // Changes made while the save runs are not part of it.
    const snapshot = values;
    const note = laterNote;
    // Both steps run to the end even if the form goes away meanwhile; only their results are dropped.
    try {
      if (snapshot.mood !== null && snapshot.anxiety !== null) {
        const saved = await saveEntry(p.day, { ...snapshot, mood: snapshot.mood, anxiety: snapshot.anxiety }, seen.current);
        seen.current = saved.updatedAt;
        if (alive.current) {
          setHasEntry(true);
          p.onSaved();
        }
      }
      if (hasText(note)) {
        // Back on the next calendar day, not at the thoughts' usual morning hour.
        await parkNewThought(note, parseLocalDay(addDays(localDay(), 1)));
        if (alive.current) setLaterNote("");
      }
      if (alive.current) setStatus("saved");
    } catch (error) {
      console.warn("saving the day", error);
      if (alive.current) {
        setRefusal(error instanceof JournalConflict ? error.message : "");
        setStatus("error");
      }
    } finally {
      saving.current = false;
    }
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
