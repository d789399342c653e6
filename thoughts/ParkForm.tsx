import type { JSX } from "preact";
import { useId, useRef, useState } from "preact/hooks";
import { useBusyAction } from "../shell/hooks/useBusyAction";
import { Button } from "../shell/ui/Button";
import { CalmNote } from "../shell/ui/CalmNote";
import { localDay } from "../store/days";
import { isBlank } from "../store/text";
import { addToTherapy, parkNewThought } from "./thoughts";

export const thoughtMaxLength = 4000;

type Confirmation = "dziś o 6:00" | "jutro o 6:00";

export const parkFailed = "Nie udało się odłożyć myśli. Spróbuj jeszcze raz.";

type Status = "" | "Dodano na terapię." | "Nie udało się dodać myśli na terapię." | typeof parkFailed;

/** Writes a circling thought down: parked until the morning, or straight onto the therapy list. */
export function ParkForm(p: { onTherapyAdded: () => void }): JSX.Element {
  const fieldId = useId();
  const [text, setText] = useState("");
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);
  const [status, setStatus] = useState<Status>("");
  // One call at a time, also before the disabled buttons reach the screen.
  const { busy, start, end, alive } = useBusyAction();
  const field = useRef<HTMLTextAreaElement>(null);

  const usable = !isBlank(text) && !busy;

  function begin(): boolean {
    if (isBlank(text) || !start()) return false;
    setStatus("");
    return true;
  }

  // Text typed while the call ran is the user's next thought: only what was stored is cleared.
  function clearStored(stored: string) {
    setText((current) => (current === stored ? "" : current));
  }

  async function park(event: Event) {
    event.preventDefault();
    if (!begin()) return;
    const parked = text;
    try {
      const thought = await parkNewThought(parked);
      if (!alive()) return;
      clearStored(parked);
      // Parked before 06:00 it comes back this very morning.
      setConfirmation(localDay(new Date(thought.visibleFrom)) === localDay() ? "dziś o 6:00" : "jutro o 6:00");
      readyForNext();
    } catch (error) {
      console.warn("parking a thought", error);
      if (alive()) setStatus(parkFailed);
    } finally {
      end();
    }
  }

  async function toTherapy() {
    if (!begin()) return;
    const stored = text;
    try {
      await addToTherapy(stored);
      if (!alive()) return;
      clearStored(stored);
      setConfirmation(null);
      setStatus("Dodano na terapię.");
      p.onTherapyAdded();
      readyForNext();
    } catch (error) {
      console.warn("adding a thought to therapy", error);
      if (alive()) setStatus("Nie udało się dodać myśli na terapię.");
    } finally {
      end();
    }
  }

  // The pressed button goes disabled with the emptied field; the field is where the next thought starts.
  function readyForNext() {
    field.current?.focus();
  }

  function edit(next: string) {
    setText(next);
    setConfirmation(null);
    setStatus("");
  }

  return (
    <form class="park-form" onSubmit={park} noValidate>
      <label class="park-label" for={fieldId}>
        Co krąży w głowie?
      </label>
      <textarea
        id={fieldId}
        ref={field}
        class="text-field park-text"
        rows={5}
        maxLength={thoughtMaxLength}
        value={text}
        onInput={(event) => edit(event.currentTarget.value)}
      />
      <div class="park-actions">
        <Button type="submit" variant="primary" class="park-submit" disabled={!usable}>
          Odłóż do jutra
        </Button>
        <Button variant="quiet" disabled={!usable} onClick={toTherapy}>
          Na terapię
        </Button>
      </div>
      {/* Present from the start, so that screen readers announce what arrives in it. */}
      <div class="park-feedback" role="status">
        {status ? <p class="park-status">{status}</p> : null}
        {confirmation ? (
          <CalmNote live={false}>Odłożone. Wróci {confirmation} — do tego czasu możesz to zostawić.</CalmNote>
        ) : null}
      </div>
    </form>
  );
}
