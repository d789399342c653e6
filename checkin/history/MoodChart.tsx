import type { JSX } from "preact";
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import { dayMonth, shortDate } from "../../store/dateForms";
import type { DayEntry } from "../entries";
import "./history.css";

export const CHART_HEIGHT = 232;
const DEFAULT_WIDTH = 600;
const PAD_X = 10;
const RESCUE_ROW = 195;
const WORKOUT_ROW = 217;

/** y of a level on the five-level scale: 5 at the top (12), 1 at 168, 39 px a level. */
export const levelY = (level: number): number => 12 + ((5 - level) * 156) / 4;

/** x of the day at `index` (0 = oldest) of `count` days across a drawing `width` wide. */
export const dayX = (index: number, count: number, width: number): number =>
  PAD_X + (index * (width - 2 * PAD_X)) / Math.max(1, count - 1);

/**
 * One series as path commands: a day after an empty day (or the first day) starts a
 * new piece, so gaps break the line and a lone day draws no segment.
 */
export function seriesPath(
  days: readonly string[],
  entriesByDay: ReadonlyMap<string, DayEntry>,
  level: (entry: DayEntry) => number,
  width: number,
): string {
  let d = "";
  let previous = false;
  days.forEach((day, i) => {
    const entry = entriesByDay.get(day);
    if (!entry) {
      previous = false;
      return;
    }
    d += `${previous ? "L" : "M"}${dayX(i, days.length, width).toFixed(1)},${levelY(level(entry)).toFixed(1)}`;
    previous = true;
  });
  return d;
}

/** The nearest day to a pointer `offset` px from the drawing's left edge; halves go up, ends hold. */
export function dayIndexAt(offset: number, count: number, width: number): number {
  const position = ((offset - PAD_X) / (width - 2 * PAD_X)) * (count - 1);
  const index = Math.floor(position + 0.5);
  return Math.min(count - 1, Math.max(0, Number.isFinite(index) ? index : 0));
}

const capitalised = (text: string) => text.charAt(0).toLocaleUpperCase("pl") + text.slice(1);

/** One day in words, for the keyboard's chosen day and the chart's text alternative. */
export function daySummary(day: string, entry: DayEntry | undefined): string {
  const date = capitalised(shortDate(day));
  if (!entry) return `${date}: brak wpisu`;
  const marks = [entry.rescueMed && "lek doraźny", entry.workout && "trening"].filter(Boolean);
  return [`${date}: nastrój ${entry.mood}/5`, `lęk ${entry.anxiety}/5`, ...marks].join(", ");
}

/** The day a key moves the choice to, or null for a key the chart leaves alone. */
export function dayIndexAfterKey(key: string, current: number, count: number): number | null {
  const last = count - 1;
  // With nothing chosen yet, the first step starts from today.
  const from = current < 0 ? last : current;
  const steps: Record<string, number> = {
    ArrowLeft: -1,
    ArrowDown: -1,
    ArrowRight: 1,
    ArrowUp: 1,
    PageUp: -7,
    PageDown: 7,
  };
  if (key === "Home") return 0;
  if (key === "End") return last;
  if (!(key in steps)) return null;
  if (current < 0) return from;
  return Math.min(last, Math.max(0, from + steps[key]));
}

export function MoodChart(p: {
  days: readonly string[];
  entriesByDay: ReadonlyMap<string, DayEntry>;
  selectedDay: string | null;
  onSelect: (day: string) => void;
}): JSX.Element {
  const box = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState(DEFAULT_WIDTH);
  const n = p.days.length;

  useLayoutEffect(() => {
    const element = box.current;
    if (!element || typeof ResizeObserver === "undefined") return;
    const measure = () => {
      const measured = element.clientWidth;
      if (measured > 0) setWidth(measured);
    };
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const selectAt = (event: PointerEvent) => {
    if (n === 0) return;
    const left = (event.currentTarget as Element).getBoundingClientRect().left;
    p.onSelect(p.days[dayIndexAt(event.clientX - left, n, width)]);
  };

  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0) return;
    // Captured, so a drag past either end keeps choosing the first or last day.
    try {
      (event.currentTarget as Element).setPointerCapture(event.pointerId);
    } catch {
      // Synthetic pointers cannot be captured; selecting still works.
    }
    selectAt(event);
  };

  const onPointerMove = (event: PointerEvent) => {
    if ((event.buttons & 1) === 1) selectAt(event);
  };

  const selectedIndex = p.selectedDay === null ? -1 : p.days.indexOf(p.selectedDay);
  const x = (i: number) => dayX(i, n, width);

  const onKeyDown = (event: KeyboardEvent) => {
    if (n === 0 || event.altKey || event.ctrlKey || event.metaKey) return;
    const next = dayIndexAfterKey(event.key, selectedIndex, n);
    if (next === null) return;
    event.preventDefault();
    p.onSelect(p.days[next]);
  };
  const chosen = selectedIndex >= 0 ? p.days[selectedIndex] : null;

  return (
    <div class="mood-chart">
      <div
        class="mood-chart__frame"
        ref={box}
        tabIndex={n > 0 ? 0 : undefined}
        role="slider"
        aria-label="Dzień na wykresie"
        aria-orientation="horizontal"
        aria-valuemin={1}
        aria-valuemax={Math.max(1, n)}
        aria-valuenow={selectedIndex >= 0 ? selectedIndex + 1 : undefined}
        aria-valuetext={chosen ? daySummary(chosen, p.entriesByDay.get(chosen)) : "Żaden dzień nie jest wybrany"}
        onKeyDown={onKeyDown}
      >
        <svg
          class="mood-chart__drawing"
          width={width}
          height={CHART_HEIGHT}
          viewBox={`0 0 ${width} ${CHART_HEIGHT}`}
          role="img"
          aria-label="Nastrój i lęk w ostatnich 30 dniach, skala 1–5"
          onPointerDown={onPointerDown}
          onPointerMove={onPointerMove}
        >
          {[1, 2, 3, 4, 5].map((level) => (
            <line key={level} class="mood-chart__guide" x1={0} x2={width} y1={levelY(level)} y2={levelY(level)} />
          ))}
          {selectedIndex >= 0 && (
            <line class="mood-chart__marker" x1={x(selectedIndex)} x2={x(selectedIndex)} y1={0} y2={CHART_HEIGHT} />
          )}
          <path
            class="mood-chart__line mood-chart__line--anxiety"
            d={seriesPath(p.days, p.entriesByDay, (e) => e.anxiety, width)}
          />
          <path
            class="mood-chart__line mood-chart__line--mood"
            d={seriesPath(p.days, p.entriesByDay, (e) => e.mood, width)}
          />
          {p.days.map((day, i) => {
            const entry = p.entriesByDay.get(day);
            if (!entry) return null;
            const r = i === selectedIndex ? 4 : 2.5;
            return (
              <g key={day} class="mood-chart__day">
                <circle class="mood-chart__dot mood-chart__dot--anxiety" cx={x(i)} cy={levelY(entry.anxiety)} r={r} />
                <circle class="mood-chart__dot mood-chart__dot--mood" cx={x(i)} cy={levelY(entry.mood)} r={r} />
                {entry.rescueMed && <circle class="mood-chart__rescue" cx={x(i)} cy={RESCUE_ROW} r={3.5} />}
                {entry.workout && <circle class="mood-chart__workout" cx={x(i)} cy={WORKOUT_ROW} r={3.5} />}
              </g>
            );
          })}
        </svg>
      </div>
      {n > 0 && (
        <div class="mood-chart__axis" aria-hidden="true">
          <span>{dayMonth(p.days[0])}</span>
          <span>{dayMonth(p.days[Math.floor(n / 2)])}</span>
          <span>dziś</span>
        </div>
      )}
      <ul class="mood-chart__data" aria-label="Nastrój i lęk dzień po dniu">
        {p.days.map((day) => (
          <li key={day}>{daySummary(day, p.entriesByDay.get(day))}</li>
        ))}
      </ul>
      <ul class="mood-chart__legend">
        <li>
          <span class="legend-sign legend-sign--mood" aria-hidden="true" />
          Nastrój
        </li>
        <li>
          <span class="legend-sign legend-sign--anxiety" aria-hidden="true" />
          Lęk
        </li>
        <li>
          <span class="legend-sign legend-sign--rescue" aria-hidden="true" />
          Lek doraźny (górny rząd)
        </li>
        <li>
          <span class="legend-sign legend-sign--workout" aria-hidden="true" />
          Trening (dolny rząd)
        </li>
      </ul>
    </div>
  );
}
