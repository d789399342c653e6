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
// Beyond half a year a day is under a millimetre on paper and the daily lines merge into a
// band; there each point is a week.
const DAILY_UP_TO_DAYS = 183;

/** True when a chart of `days` days shows weekly means rather than every day. */
export const weeklyChart = (days: number): boolean => days > DAILY_UP_TO_DAYS;

/** The chart's points: where each stands in days from the period's start, and its values. */
export interface ChartPoints {
  at: number[];
  mood: (number | null)[];
  anxiety: (number | null)[];
  sleep: (number | null)[];
}

/** One point a day; a day without an entry has none. */
export function dailyPoints(days: readonly string[], entriesByDay: ReadonlyMap<string, DayEntry>): ChartPoints {
  const entries = days.map((d) => entriesByDay.get(d) ?? null);
  return {
    at: days.map((_, i) => i),
    mood: entries.map((e) => e?.mood ?? null),
    anxiety: entries.map((e) => e?.anxiety ?? null),
    sleep: entries.map((e) => e?.sleepHours ?? null),
  };
}

/** Days since 1970-01-01 of a YYYY-MM-DD day, by the calendar alone. */
function civilDays(day: string): number {
  const [y0, m, d] = day.split("-").map(Number);
  const y = m <= 2 ? y0 - 1 : y0;
  const era = Math.floor(y / 400);
  const yearOfEra = y - era * 400;
  const dayOfYear = Math.floor((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5) + d - 1;
  return era * 146097 + yearOfEra * 365 + Math.floor(yearOfEra / 4) - Math.floor(yearOfEra / 100) + dayOfYear - 719468;
}

/** 0 for a Monday up to 6 for a Sunday. */
export const weekday = (day: string): number => (((civilDays(day) + 3) % 7) + 7) % 7;

const meanOf = (values: readonly number[]): number | null =>
  values.length === 0 ? null : values.reduce((sum, v) => sum + v, 0) / values.length;

/**
 * One point a calendar week (Monday to Sunday, cut to the period at its ends) at the week's
 * middle: the mean of the week's entries, none for a week without one. `days` are consecutive.
 */
export function weeklyMeans(days: readonly string[], entriesByDay: ReadonlyMap<string, DayEntry>): ChartPoints {
  const points: ChartPoints = { at: [], mood: [], anxiety: [], sleep: [] };
  if (days.length === 0) return points;
  for (let start = 0, end = 6 - weekday(days[0]); start < days.length; start = end + 1, end += 7) {
    const last = Math.min(end, days.length - 1);
    const week = days.slice(start, last + 1).flatMap((d) => entriesByDay.get(d) ?? []);
    points.at.push((start + last) / 2);
    points.mood.push(meanOf(week.map((e) => e.mood)));
    points.anxiety.push(meanOf(week.map((e) => e.anxiety)));
    points.sleep.push(meanOf(week.flatMap((e) => (e.sleepHours === null ? [] : [e.sleepHours]))));
  }
  return points;
}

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

/** Indexes of the points that show as a dot: all of them in a short period, else the lone ones. */
function dotted(values: readonly (number | null)[], all: boolean): number[] {
  return values.flatMap((v, i) =>
    v !== null && (all || ((values[i - 1] ?? null) === null && (values[i + 1] ?? null) === null)) ? [i] : [],
  );
}

/**
 * Mood and anxiety on the 1–5 scale over sleep in hours, black on white: one point a day, or
 * a week in a long period. Plain strokes only, nothing a printer would have to rasterise.
 */
export function ReportChart(p: { days: readonly string[]; entriesByDay: ReadonlyMap<string, DayEntry> }): JSX.Element {
  const n = p.days.length;
  const x = (i: number) => LEFT + (n === 1 ? (RIGHT - LEFT) / 2 : (i * (RIGHT - LEFT)) / (n - 1));
  const level = (v: number) => LEVELS_TOP + ((5 - v) * LEVELS_HEIGHT) / 4;
  const weekly = weeklyChart(n);
  const points = (weekly ? weeklyMeans : dailyPoints)(p.days, p.entriesByDay);
  const { mood, anxiety, sleep } = points;
  const px = (k: number) => x(points.at[k]);
  const allDots = n <= DOTS_UP_TO_DAYS;
  const longest = Math.max(0, ...sleep.map((s) => s ?? 0));
  const sleepTop = Math.max(10, Math.ceil(longest / 2) * 2);
  const hours = (h: number) => SLEEP_TOP + SLEEP_HEIGHT - (h * SLEEP_HEIGHT) / sleepTop;
  const hourMarks = Array.from({ length: sleepTop / 2 + 1 }, (_, i) => i * 2);
  const ticks = n === 1 ? [0] : [...new Set(Array.from({ length: 6 }, (_, i) => Math.round((i * (n - 1)) / 5)))];
  const longDates = n > 366;

  return (
    <svg
      class={weekly ? "report-chart report-chart--weekly" : "report-chart"}
      viewBox={`0 0 ${WIDTH} ${HEIGHT}`}
      role="img"
      aria-label={`Nastrój, lęk i sen w kolejnych ${weekly ? "tygodniach" : "dniach"} okresu`}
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
      <path class="report-chart__anxiety" d={seriesPath(anxiety, px, level)} />
      <path class="report-chart__mood" d={seriesPath(mood, px, level)} />
      <path class="report-chart__sleep" d={seriesPath(sleep, px, hours)} />
      {dotted(anxiety, allDots).map((i) => (
        <rect
          key={`a${i}`}
          class="report-chart__anxiety-dot"
          x={px(i) - 2.5}
          y={level(anxiety[i] as number) - 2.5}
          width={5}
          height={5}
        />
      ))}
      {dotted(mood, allDots).map((i) => (
        <circle key={`m${i}`} class="report-chart__mood-dot" cx={px(i)} cy={level(mood[i] as number)} r={2.8} />
      ))}
      {dotted(sleep, allDots).map((i) => (
        <circle key={`s${i}`} class="report-chart__sleep-dot" cx={px(i)} cy={hours(sleep[i] as number)} r={2.4} />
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
