import type { JSX } from "preact";
import { shortDate } from "../../store/dateForms";
import { formatNumberPl } from "../../store/wording";
import { MoodSymbol } from "../../shell/ui/MoodSymbol";
import { type DayEntry, fixedActivities } from "../entries";
import "./history.css";

const capitalised = (text: string) => text.charAt(0).toLocaleUpperCase("pl") + text.slice(1);

/** The fixed activities that are set, in lower case, then the entry's own tags. */
export function activityLine(entry: DayEntry): string {
  const fixed = fixedActivities.filter((a) => entry[a.key]).map((a) => a.label.toLocaleLowerCase("pl"));
  return [...fixed, ...entry.customTags].join(", ");
}

/** What was written on the day picked in the chart. */
export function DayEntryCard(p: { day: string; entry: DayEntry | null }): JSX.Element {
  const date = capitalised(shortDate(p.day));
  if (!p.entry) return <p class="day-card day-card--empty">{`${date} — brak wpisu`}</p>;

  const entry = p.entry;
  const sleep = entry.sleepHours !== null ? ` · sen ${formatNumberPl(entry.sleepHours)} h` : "";
  const activities = activityLine(entry);
  return (
    <div class="day-card">
      <MoodSymbol level={entry.mood} class="day-card__symbol" />
      <div class="day-card__text">
        <p class="day-card__head">
          <span class="day-card__date">{date}</span>
          <span class="day-card__figures">{` · nastrój ${entry.mood}/5 · lęk ${entry.anxiety}/5${sleep}`}</span>
        </p>
        {activities !== "" && <p class="day-card__activities">{activities}</p>}
        {entry.note !== "" && <p class="day-card__note">{entry.note}</p>}
      </div>
    </div>
  );
}
