import type { JSX } from "preact";
import { useEffect, useId, useRef, useState } from "preact/hooks";
import { Card } from "../shell/ui/Card";
import { Switch } from "../shell/ui/Switch";
import {
  defaultReminderSettings,
  loadReminderSettings,
  type ReminderSettings,
  saveReminderSettings,
} from "./reminder";
import "./ReminderCard.css";

/** The evening reminder's switch and time; shown once the stored settings are read. */
export function ReminderCard(): JSX.Element | null {
  const [shown, setShown] = useState<ReminderSettings | null>(null);
  const [denied, setDenied] = useState(false);
  const timeId = useId();
  // Saves run one after the other in the order asked; only the latest request's outcome is shown.
  const saving = useRef<Promise<unknown>>(Promise.resolve());
  const latest = useRef(0);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    loadReminderSettings().then(
      (settings) => {
        if (live.current) setShown(settings);
      },
      (error: unknown) => {
        console.warn("reminder", error);
        if (live.current) setShown({ ...defaultReminderSettings });
      },
    );
    return () => {
      live.current = false;
    };
  }, []);

  if (!shown) return null;

  function request(wanted: ReminderSettings): void {
    const ticket = ++latest.current;
    setShown(wanted);
    setDenied(false);
    const run = saving.current.then(() => saveReminderSettings(wanted));
    saving.current = run.catch(() => undefined);
    run.then(
      (saved) => {
        if (!live.current || ticket !== latest.current) return;
        setShown(saved);
        setDenied(wanted.enabled && !saved.enabled);
      },
      (error: unknown) => console.error("reminder", error),
    );
  }

  const current = shown;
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
            type="time"
            class="reminder-card__time"
            value={current.time}
            onChange={(event) => {
              const time = event.currentTarget.value;
              if (time !== "") request({ ...current, time });
            }}
          />
        </div>
      ) : null}
      {denied ? (
        <p class="reminder-card__denied" role="status">
          System nie zezwolił na powiadomienia. Możesz to zmienić w ustawieniach systemu.
        </p>
      ) : null}
    </Card>
  );
}
