// Plain-language observations over the last 30 days of entries, thoughts and messages.
import type { DayEntry } from "../entries";
import type { MessageStats, ThoughtStats } from "./stats";

/** The smallest size of each group of a mood comparison. */
export const minSample = 5;

export interface MoodComparison {
  avgA: number;
  countA: number;
  avgB: number;
  countB: number;
}

export interface MoodRange {
  typicalLow: number;
  typicalHigh: number;
  min: number;
  max: number;
  daysLogged: number;
}

export interface MoodRangeLines {
  main: string;
  sub: string;
}

export interface Insights {
  thoughtLine: string | null;
  conditionalLines: string[];
  moodRangeLines: MoodRangeLines | null;
  messageLine: string | null;
}

const mean = (entries: readonly DayEntry[]): number => entries.reduce((sum, e) => sum + e.mood, 0) / entries.length;

/** Mean mood of two groups; nothing when either group is too small to say anything. */
export function compareMood(
  entries: readonly DayEntry[],
  testA: (entry: DayEntry) => boolean,
  testB: (entry: DayEntry) => boolean,
  minimum: number = minSample,
): MoodComparison | null {
  const a = entries.filter(testA);
  const b = entries.filter(testB);
  if (a.length < minimum || b.length < minimum) return null;
  return { avgA: mean(a), countA: a.length, avgB: mean(b), countB: b.length };
}

/** The usual mood (between the quartiles) and its extremes; nothing below three entries. */
export function moodRange(entries: readonly DayEntry[]): MoodRange | null {
  if (entries.length < 3) return null;
  const moods = entries.map((e) => e.mood).sort((x, y) => x - y);
  const n = moods.length;
  const at = (p: number) => moods[Math.min(n - 1, Math.floor((n - 1) * p))];
  return { typicalLow: at(0.25), typicalHigh: at(0.75), min: moods[0], max: moods[n - 1], daysLogged: n };
}

const oneDecimal = new Intl.NumberFormat("pl-PL", { minimumFractionDigits: 1, maximumFractionDigits: 1 });

/** "3,3" for 3.25: one decimal after a comma, exact halves rounded up. */
export function formatOneDecimal(x: number): string {
  // Intl rounds the exact binary value, in which a mean like 23 / 20 lies just under
  // 1.15; shift the decimal and trim the binary noise first, so a half always goes up.
  const tenths = Math.floor(Number((x * 10).toPrecision(12)) + 0.5);
  return oneDecimal.format(tenths / 10);
}

const hasSleep = (e: DayEntry): e is DayEntry & { sleepHours: number } => e.sleepHours !== null;

/** A sleep, workout or walk sentence with the comparison it states. */
export interface ComparisonLine {
  line: string;
  comparison: MoodComparison;
}

/** The sleep, workout and walk comparisons, each only when both of its groups are big enough. */
export function comparisonLines(entries: readonly DayEntry[]): ComparisonLine[] {
  const lines: ComparisonLine[] = [];
  // Six hours is neither a long night nor a short one.
  const sleep = compareMood(
    entries,
    (e) => hasSleep(e) && e.sleepHours >= 7,
    (e) => hasSleep(e) && e.sleepHours < 6,
  );
  if (sleep)
    lines.push({
      line: `W dni po nocach 7 h i dłuższych nastrój średnio ${formatOneDecimal(sleep.avgA)}. Po krótszych niż 6 h — ${formatOneDecimal(sleep.avgB)}.`,
      comparison: sleep,
    });
  const workout = compareMood(
    entries,
    (e) => e.workout,
    (e) => !e.workout,
  );
  if (workout)
    lines.push({
      line: `W dni z treningiem nastrój średnio ${formatOneDecimal(workout.avgA)}. Bez treningu — ${formatOneDecimal(workout.avgB)}.`,
      comparison: workout,
    });
  const walk = compareMood(
    entries,
    (e) => e.walk,
    (e) => !e.walk,
  );
  if (walk)
    lines.push({
      line: `W dni ze spacerem nastrój średnio ${formatOneDecimal(walk.avgA)}. Bez spaceru — ${formatOneDecimal(walk.avgB)}.`,
      comparison: walk,
    });
  return lines;
}

/** The sleep, workout and walk sentences, each only when both of its groups are big enough. */
export function conditionalInsights(entries: readonly DayEntry[]): string[] {
  return comparisonLines(entries).map((c) => c.line);
}

export function thoughtInsight(stats: ThoughtStats): string | null {
  if (stats.total < 1) return null;
  const thoughts = stats.total === 1 ? "myśli odłożonej" : "myśli odłożonych";
  // Only 2–4 take the few form here, never 22–24.
  const letGo =
    stats.letGo === 1
      ? "okazała się nieważna"
      : stats.letGo >= 2 && stats.letGo <= 4
        ? "okazały się nieważne"
        : "okazało się nieważnych";
  return `Z ${stats.total} ${thoughts} w tym miesiącu ${stats.letGo} ${letGo}.`;
}

export function messageInsight(stats: MessageStats): string | null {
  if (stats.unlocked < 1) return null;
  const messages = stats.unlocked === 1 ? "wiadomości, która się odblokowała" : "wiadomości, które się odblokowały";
  return `Z ${stats.unlocked} ${messages}, wysłałeś ${stats.sent}.`;
}

export function moodRangeInsight(range: MoodRange, days = 30): MoodRangeLines {
  const usual =
    range.typicalLow === range.typicalHigh ? `${range.typicalLow}` : `${range.typicalLow}–${range.typicalHigh}`;
  return {
    main: `Nastrój: najczęściej ${usual}, najniżej ${range.min}, najwyżej ${range.max}.`,
    sub: `Wpisy w ${range.daysLogged} z ${days} dni.`,
  };
}

/**
 * Everything the observations card shows, or null when it would say nothing.
 * Entries that have not loaded yet give no observations at all.
 */
export function buildInsights(
  entries: readonly DayEntry[] | null,
  thoughts: ThoughtStats | null,
  messages: MessageStats | null,
  days = 30,
): Insights | null {
  if (entries === null) return null;
  const range = moodRange(entries);
  const insights: Insights = {
    thoughtLine: thoughts ? thoughtInsight(thoughts) : null,
    conditionalLines: conditionalInsights(entries),
    moodRangeLines: range ? moodRangeInsight(range, days) : null,
    messageLine: messages ? messageInsight(messages) : null,
  };
  const empty =
    insights.thoughtLine === null &&
    insights.conditionalLines.length === 0 &&
    insights.moodRangeLines === null &&
    insights.messageLine === null;
  return empty ? null : insights;
}

/** One observation with the number of records it rests on. */
export interface Observation {
  text: string;
  /** A smaller line under the text. */
  sub: string | null;
  n: number;
}

/**
 * The observations card's sentences in its order, each with its sample size: the thoughts
 * reviewed, the entries of both groups compared, the days logged, the messages unlocked.
 */
export function observations(
  entries: readonly DayEntry[],
  thoughts: ThoughtStats | null,
  messages: MessageStats | null,
  days = 30,
): Observation[] {
  const list: Observation[] = [];
  const thoughtLine = thoughts ? thoughtInsight(thoughts) : null;
  if (thoughts && thoughtLine) list.push({ text: thoughtLine, sub: null, n: thoughts.total });
  for (const { line, comparison } of comparisonLines(entries))
    list.push({ text: line, sub: null, n: comparison.countA + comparison.countB });
  const range = moodRange(entries);
  if (range) {
    const lines = moodRangeInsight(range, days);
    list.push({ text: lines.main, sub: lines.sub, n: range.daysLogged });
  }
  const messageLine = messages ? messageInsight(messages) : null;
  if (messages && messageLine) list.push({ text: messageLine, sub: null, n: messages.unlocked });
  return list;
}
