import { useEffect, useId, useRef, useState } from "preact/hooks";
import { addDays } from "../../store/days";
import { shortDate } from "../../store/dateForms";
import { isBlank } from "../../store/text";
import { formatNumberPl } from "../../store/wording";
import { MoodSymbol } from "../../shell/ui/MoodSymbol";
import { type DayEntry, readEntries } from "../entries";

const capitalised = (text: string) => text.charAt(0).toLocaleUpperCase("pl") + text.slice(1);

/** The last seven days up to `day`, newest first; reloads when the day or the revision changes. */
export function RecentEntries(p: { day: string; revision: number }) {
  const [entries, setEntries] = useState<DayEntry[] | null>(null);
  const [failed, setFailed] = useState(false);
  // Only the newest request may show its result.
  const request = useRef(0);
  const headingId = useId();

  useEffect(() => {
    const mine = ++request.current;
    readEntries(addDays(p.day, -6), p.day).then(
      (list) => {
        if (mine !== request.current) return;
        setEntries([...list].sort((a, b) => (a.day < b.day ? 1 : a.day > b.day ? -1 : 0)));
        setFailed(false);
      },
      (error) => {
        if (mine !== request.current) return;
        console.warn("recent entries", error);
        setFailed(true);
      },
    );
  }, [p.day, p.revision]);

  // Nothing that arrives after the list is gone is shown.
  useEffect(
    () => () => {
      request.current = -1;
    },
    [],
  );

  let body;
  if (failed) body = <p class="recent-state">Nie udało się wczytać danych.</p>;
  else if (entries === null) body = <p class="recent-state">Wczytywanie…</p>;
  else if (entries.length === 0) body = <p class="recent-state">Brak wpisów z ostatnich 7 dni.</p>;
  else
    body = (
      <ul class="recent-list">
        {entries.map((entry) => (
          <li key={entry.id} class="recent-item">
            <div class="recent-line">
              <span class="recent-day">{capitalised(shortDate(entry.day))}</span>
              <MoodSymbol level={entry.mood} label={`Nastrój ${entry.mood}/5`} class="recent-symbol" />
              <span>{`Lęk ${entry.anxiety}/5`}</span>
              {entry.sleepHours !== null && <span>{`Sen ${formatNumberPl(entry.sleepHours)} h`}</span>}
            </div>
            {!isBlank(entry.note) && <p class="recent-note">{entry.note}</p>}
          </li>
        ))}
      </ul>
    );

  return (
    <section class="recent" aria-labelledby={headingId}>
      <h2 id={headingId} class="recent-heading">
        Ostatnie wpisy i notatki
      </h2>
      {body}
    </section>
  );
}
