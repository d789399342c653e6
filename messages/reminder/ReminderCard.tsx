import type { JSX } from "preact";
import { useEffect, useId, useRef, useState } from "preact/hooks";
import { useAlive } from "../../shell/hooks/useBusyAction";
import { Card } from "../../shell/ui/Card";
import { Switch } from "../../shell/ui/Switch";
import { defaultReminderSettings, loadReminderSettings, type ReminderSettings, saveReminderSettings } from "./reminder";
import "./ReminderCard.css";

export const saveFailed = "Nie udało się zapisać zmiany. Widzisz to, co jest zapisane.";
export const badTime = "Wpisz godzinę jako GG:MM, np. 19:30.";
export const timeSaved = "Zapisano godzinę przypomnienia.";

/**
 * A typed time as "HH:MM", or null. Takes "19:30", "7:05", "19.30" and "1930". A plain text
 * field, because WebKitGTK's time field follows the system's 12-hour clock and turns a typed
 * "19:30" into 09:30.
 */
export function parseTime(text: string): string | null {
  const match = /^(\d{1,2})[:.]?(\d{2})$/.exec(text.trim());
  if (!match) return null;
  const hours = Number(match[1]);
  const minutes = Number(match[2]);
  if (hours > 23 || minutes > 59) return null;
  return `${String(hours).padStart(2, "0")}:${match[2]}`;
}

/** The evening reminder's switch and time; shown once the stored settings are read. */
export function ReminderCard(): JSX.Element | null {
  const [shown, setShown] = useState<ReminderSettings | null>(null);
  const [denied, setDenied] = useState(false);
  const [failed, setFailed] = useState(false);
  // The time as typed, until it is taken or refused; null shows the settings' time.
  const [draft, setDraft] = useState<string | null>(null);
  const [timeInvalid, setTimeInvalid] = useState(false);
  const [timeTaken, setTimeTaken] = useState(false);
  const timeId = useId();
  const timeErrorId = useId();
  // Saves run one after the other in the order asked; only the latest request's outcome is shown.
  const saving = useRef<Promise<unknown>>(Promise.resolve());
  const latest = useRef(0);
  const alive = useAlive();
  // What the journal holds as far as this card knows: shown again when a save fails.
  const stored = useRef<ReminderSettings>({ ...defaultReminderSettings });

  useEffect(() => {
    loadReminderSettings().then(
      (settings) => {
        stored.current = settings;
        if (alive()) setShown(settings);
      },
      (error: unknown) => {
        console.warn("reminder", error);
        if (alive()) setShown({ ...defaultReminderSettings });
      },
    );
  }, []);

  if (!shown) return null;
  const current = shown;

  // `newTime`: the request is a typed time, confirmed once it is stored.
  function request(wanted: ReminderSettings, newTime = false): void {
    const ticket = ++latest.current;
    setShown(wanted);
    setDenied(false);
    setFailed(false);
    setTimeTaken(false);
    const run = saving.current.then(() => saveReminderSettings(wanted));
    saving.current = run.catch(() => undefined);
    run.then(
      (saved) => {
        stored.current = saved;
        if (!alive() || ticket !== latest.current) return;
        setShown(saved);
        setDenied(wanted.enabled && !saved.enabled);
        setTimeTaken(newTime && saved.enabled && saved.time === wanted.time);
      },
      async (error: unknown) => {
        console.error("reminder", error);
        // Half a save may have landed: read back what the journal holds now.
        try {
          stored.current = await loadReminderSettings();
        } catch (readError) {
          console.warn("reminder", readError);
        }
        if (!alive() || ticket !== latest.current) return;
        setShown(stored.current);
        setFailed(true);
      },
    );
  }

  function takeTime(text: string): void {
    if (text.trim() === "") {
      // Clearing the field asks for nothing.
      setDraft(null);
      setTimeInvalid(false);
      return;
    }
    const time = parseTime(text);
    if (time === null) {
      setTimeInvalid(true);
      return;
    }
    setDraft(null);
    setTimeInvalid(false);
    if (time !== current.time) request({ ...current, time }, true);
  }

  return (
    <Card class="reminder-card">
      <button
        type="button"
        role="switch"
        aria-checked={current.enabled}
        class="reminder-card__toggle"
        onClick={() => request({ ...current, enabled: !current.enabled })}
      >
        <span class="reminder-card__text">
          <span class="reminder-card__title">Wieczorne przypomnienie</span>
          <span class="reminder-card__detail">Tylko jeśli tego dnia nie ma jeszcze wpisu.</span>
        </span>
        <Switch on={current.enabled} />
      </button>
      {current.enabled ? (
        <div class="reminder-card__time-row">
          <label class="reminder-card__time-label" for={timeId}>
            Godzina
          </label>
          <input
            id={timeId}
            type="text"
            inputMode="numeric"
            autoComplete="off"
            spellcheck={false}
            maxLength={5}
            pattern="([01]?[0-9]|2[0-3])[:.]?[0-5][0-9]"
            placeholder="21:00"
            class="reminder-card__time"
            aria-invalid={timeInvalid}
            aria-describedby={timeErrorId}
            value={draft ?? current.time}
            onInput={(event) => {
              setDraft(event.currentTarget.value);
              setTimeInvalid(false);
              setTimeTaken(false);
            }}
            onChange={(event) => takeTime(event.currentTarget.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter") takeTime(event.currentTarget.value);
            }}
          />
        </div>
      ) : null}
      {/* The lines are there from the start, so that screen readers announce them when filled. */}
      <p class="reminder-card__note reminder-card__error" id={timeErrorId} role="alert">
        {current.enabled && timeInvalid ? badTime : null}
      </p>
      <p class="reminder-card__note" role="status">
        {current.enabled && timeTaken ? timeSaved : null}
      </p>
      <p class="reminder-card__note reminder-card__error" role="alert">
        {failed ? saveFailed : null}
      </p>
      <p class="reminder-card__note reminder-card__denied" role="status">
        {denied ? "System nie zezwolił na powiadomienia. Możesz to zmienić w ustawieniach systemu." : null}
      </p>
    </Card>
  );
}
