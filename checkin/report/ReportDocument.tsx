import type { JSX } from "preact";
import { formatOneDecimal } from "../history";
import { formatNumberPl, pluralPl } from "../../store/wording";
import type { MeasureFigures, Report } from "./figures";
import { ReportChart, weeklyChart } from "./ReportChart";

const fullDate = new Intl.DateTimeFormat("pl-PL", { day: "numeric", month: "long", year: "numeric" });
const noteDate = new Intl.DateTimeFormat("pl-PL", {
  weekday: "short",
  day: "numeric",
  month: "short",
  year: "numeric",
});

const at = (day: string): Date => {
  const [y, m, d] = day.split("-").map(Number);
  return new Date(y, m - 1, d, 12);
};

export const formatDate = (day: string): string => fullDate.format(at(day));

const dayCount = (n: number): string => pluralPl(n, "dzień", "dni", "dni");

const value = (n: number | null, unit = ""): string => (n === null ? "—" : `${formatNumberPl(n)}${unit}`);
const mean = (n: number | null, unit = ""): string => (n === null ? "—" : `${formatOneDecimal(n)}${unit}`);

function MeasureRow(p: { name: string; figures: MeasureFigures; unit?: string }): JSX.Element {
  const { figures: f, unit = "" } = p;
  return (
    <tr>
      <th scope="row">{p.name}</th>
      <td>{f.days}</td>
      <td>{mean(f.average, unit)}</td>
      <td>{value(f.min, unit)}</td>
      <td>{value(f.max, unit)}</td>
      <td>{value(f.median, unit)}</td>
    </tr>
  );
}

/** The report as printed: one or two A4 pages in black on white, whatever the screen's theme. */
export function ReportDocument(p: { report: Report; includeNotes: boolean }): JSX.Element {
  const r = p.report;
  const entriesByDay = new Map(r.entries.map((e) => [e.day, e]));
  const notes = p.includeNotes ? r.entries.filter((e) => e.note.trim() !== "") : [];
  const weekly = weeklyChart(r.days.length);
  return (
    <article class="report" lang="pl">
      <header class="report__head">
        <h1>Raport dla lekarza</h1>
        <p>
          {`Okres: ${formatDate(r.period.first)} – ${formatDate(r.period.last)} (${dayCount(r.days.length)}, wpisy w ${r.entries.length})`}
        </p>
        <p>{`Sporządzono: ${formatDate(r.made)}`}</p>
      </header>

      <section class="report__section">
        <h2>Nastrój, lęk i sen</h2>
        <ReportChart days={r.days} entriesByDay={entriesByDay} />
        <p class="report__legend">
          <span class="report__key report__key--mood">Nastrój (skala po lewej)</span>
          <span class="report__key report__key--anxiety">Lęk (skala po prawej)</span>
          <span class="report__key report__key--sleep">Sen w godzinach</span>
          <span>{weekly ? "Przerwa w linii: tydzień bez wpisu." : "Przerwa w linii: dzień bez wpisu."}</span>
        </p>
        {weekly && (
          <p class="report__caption">
            Okres dłuższy niż pół roku: każdy punkt wykresu to średnia z jednego tygodnia (od poniedziałku do
            niedzieli). Liczby w podsumowaniu liczone są z dni.
          </p>
        )}
      </section>

      <section class="report__section">
        <h2>Podsumowanie</h2>
        <table class="report__table">
          <thead>
            <tr>
              <th scope="col">Miara</th>
              <th scope="col">Dni z wpisem</th>
              <th scope="col">Średnia</th>
              <th scope="col">Najniżej</th>
              <th scope="col">Najwyżej</th>
              <th scope="col">Mediana</th>
            </tr>
          </thead>
          <tbody>
            <MeasureRow name="Nastrój (1–5)" figures={r.mood} />
            <MeasureRow name="Lęk (1–5)" figures={r.anxiety} />
            <MeasureRow name="Sen (h)" figures={r.sleep} unit=" h" />
          </tbody>
        </table>
      </section>

      <section class="report__section">
        <h2>Dni z aktywnościami</h2>
        <ul class="report__counts">
          {[...r.activities, ...r.tags].map((a) => (
            <li key={a.label}>{`${a.label}: ${dayCount(a.days)}`}</li>
          ))}
        </ul>
      </section>

      {r.observations.length > 0 && (
        <section class="report__section">
          <h2>Obserwacje</h2>
          {r.observations.map((o) => (
            <p key={o.text} class="report__observation">
              {`${o.text} `}
              <span class="report__n">{`(n = ${o.n})`}</span>
              {o.sub !== null && <span class="report__sub">{o.sub}</span>}
            </p>
          ))}
        </section>
      )}

      {notes.length > 0 && (
        <section class="report__section report__notes">
          <h2>Notatki</h2>
          {notes.map((e) => (
            <p key={e.day}>
              <strong>{noteDate.format(at(e.day))}</strong>
              {` — ${e.note}`}
            </p>
          ))}
        </section>
      )}
    </article>
  );
}
