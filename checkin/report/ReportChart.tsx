import type { JSX } from "preact";
import type { DayEntry } from "../entries";

// The words of the check-in's rating tiles, so the scale reads as the person answered.
const MOOD_WORDS: Readonly<Record<number, string>> = { 1: "dno", 2: "słabo", 3: "ok", 4: "dobrze", 5: "super" };
const ANXIETY_WORDS: Readonly<Record<number, string>> = { 1: "nie było", 3: "był", 5: "był mocny" };

const WIDTH = 720;
const LEFT = 78;
const RIGHT = 646;
const LEVELS_TOP = 10;
const LEVELS_HEIGHT = 148;
const SLEEP_TOP = 196;
const SLEEP_HEIGHT = 96;
const HEIGHT = 322;
// Beyond a season every day's dot would blot the lines; lone days keep theirs.
const DOTS_UP_TO_DAYS = 92;

const numericDay = new Intl.DateTimeFormat("pl-PL", { day: "2-digit", month: "2-digit", year: "numeric" });
const shortDay = new Intl.DateTimeFormat("pl-PL", { day: "numeric", month: "short" });

const dayLabel = (day: string, long: boolean): string => {
  const [y, m, d] = day.split("-").map(Number);
  return (long ? numericDay : shortDay).format(new Date(y, m - 1, d, 12));
};

const fixed = (n: number): string => n.toFixed(1);

/** Path commands through the days that have a value; a day without one breaks the line. */
export function seriesPath(
  values: readonly (number | null)[],
  x: (i: number) => number,
  y: (v: number) => number,
): string {
  let path = "";
  let previous = false;
  values.forEach((v, i) => {
    if (v === null) {
      previous = false;
      return;
    }
    path += `${previous ? "L" : "M"}${fixed(x(i))},${fixed(y(v))}`;
    previous = true;
  });
  return path;
}

/** Indexes of the days whose value would show as a dot: all of them in a short period, else the lone ones. */
function dotted(values: readonly (number | null)[]): number[] {
  const all = values.length <= DOTS_UP_TO_DAYS;
  return values.flatMap((v, i) =>
    v !== null && (all || ((values[i - 1] ?? null) === null && (values[i + 1] ?? null) === null)) ? [i] : [],
  );
}

/** Mood and anxiety on the 1–5 scale over sleep in hours, one point a day, black on white. */
export function ReportChart(p: { days: readonly string[]; entriesByDay: ReadonlyMap<string, DayEntry> }): JSX.Element {
  const n = p.days.length;
  const x = (i: number) => LEFT + (n === 1 ? (RIGHT - LEFT) / 2 : (i * (RIGHT - LEFT)) / (n - 1));
  const level = (v: number) => LEVELS_TOP + ((5 - v) * LEVELS_HEIGHT) / 4;
  const entryOf = (day: string) => p.entriesByDay.get(day) ?? null;
  const mood = p.days.map((d) => entryOf(d)?.mood ?? null);
  const anxiety = p.days.map((d) => entryOf(d)?.anxiety ?? null);
  const sleep = p.days.map((d) => entryOf(d)?.sleepHours ?? null);
  const longest = Math.max(0, ...sleep.map((s) => s ?? 0));
  const sleepTop = Math.max(10, Math.ceil(longest / 2) * 2);
  const hours = (h: number) => SLEEP_TOP + SLEEP_HEIGHT - (h * SLEEP_HEIGHT) / sleepTop;
  const hourMarks = Array.from({ length: sleepTop / 2 + 1 }, (_, i) => i * 2);
  const ticks = n === 1 ? [0] : [...new Set(Array.from({ length: 6 }, (_, i) => Math.round((i * (n - 1)) / 5)))];
  const longDates = n > 366;

  return (
    <svg
      class="report-chart"
      viewBox={`0 0 ${WIDTH} ${HEIGHT}`}
      role="img"
      aria-label="Nastrój, lęk i sen w kolejnych dniach okresu"
    >
      {ticks.map((i) => (
        <line
          key={`t${i}`}
          class="report-chart__tick"
          x1={x(i)}
          x2={x(i)}
          y1={LEVELS_TOP}
          y2={SLEEP_TOP + SLEEP_HEIGHT}
        />
      ))}
      {[1, 2, 3, 4, 5].map((v) => (
        <g key={`l${v}`}>
          <line class="report-chart__guide" x1={LEFT} x2={RIGHT} y1={level(v)} y2={level(v)} />
          <text class="report-chart__scale" x={LEFT - 6} y={level(v) + 4} text-anchor="end">
            {`${v} ${MOOD_WORDS[v]}`}
          </text>
          <text class="report-chart__scale" x={RIGHT + 6} y={level(v) + 4}>
            {ANXIETY_WORDS[v] ? `${v} ${ANXIETY_WORDS[v]}` : `${v}`}
          </text>
        </g>
      ))}
      {hourMarks.map((h) => (
        <g key={`h${h}`}>
          <line class="report-chart__guide" x1={LEFT} x2={RIGHT} y1={hours(h)} y2={hours(h)} />
          <text class="report-chart__scale" x={LEFT - 6} y={hours(h) + 4} text-anchor="end">{`${h} h`}</text>
        </g>
      ))}
      <text class="report-chart__axis" x={LEFT - 6} y={SLEEP_TOP - 10} text-anchor="end">
        Sen
      </text>
      <path class="report-chart__anxiety" d={seriesPath(anxiety, x, level)} />
      <path class="report-chart__mood" d={seriesPath(mood, x, level)} />
      <path class="report-chart__sleep" d={seriesPath(sleep, x, hours)} />
      {dotted(anxiety).map((i) => (
        <rect
          key={`a${i}`}
          class="report-chart__anxiety-dot"
          x={x(i) - 2.5}
          y={level(anxiety[i] as number) - 2.5}
          width={5}
          height={5}
        />
      ))}
      {dotted(mood).map((i) => (
        <circle key={`m${i}`} class="report-chart__mood-dot" cx={x(i)} cy={level(mood[i] as number)} r={2.8} />
      ))}
      {dotted(sleep).map((i) => (
        <circle key={`s${i}`} class="report-chart__sleep-dot" cx={x(i)} cy={hours(sleep[i] as number)} r={2.4} />
      ))}
      {ticks.map((i) => (
        <text
          key={`d${i}`}
          class="report-chart__scale"
          x={x(i)}
          y={HEIGHT - 8}
          text-anchor={n > 1 && i === 0 ? "start" : n > 1 && i === n - 1 ? "end" : "middle"}
        >
          {dayLabel(p.days[i], longDates)}
        </text>
      ))}
    </svg>
  );
}
