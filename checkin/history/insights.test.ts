import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { addDays } from "../../store/days";
import { plainEntryInput } from "../entries/testing/entryInput";
import { useTestJournal } from "../../store/testing/sqliteJournal";
import { type DayEntry, type DayEntryInput, readEntries, saveEntry } from "../entries";
import {
  buildInsights,
  compareMood,
  conditionalInsights,
  formatOneDecimal,
  messageInsight,
  moodRange,
  moodRangeInsight,
  thoughtInsight,
} from "./insights";

useTestJournal();

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2025-03-20T09:00:00.000Z"));
});

afterEach(() => {
  vi.useRealTimers();
});

type Day = Partial<DayEntryInput>;

/** Saves one entry a day, from 1 March on, through the real operation, and reads them back. */
async function logged(days: readonly Day[]): Promise<DayEntry[]> {
  const first = "2025-03-01";
  for (const [i, day] of days.entries()) {
    await saveEntry(addDays(first, i), { ...plainEntryInput, ...day });
  }
  return readEntries(first, addDays(first, Math.max(0, days.length - 1)));
}

const times = (n: number, day: Day): Day[] => Array.from({ length: n }, () => day);
const moods = (list: number[], day: Day = {}): Day[] => list.map((mood) => ({ ...day, mood }));

describe("formatOneDecimal", () => {
  it.each([
    [3.25, "3,3"],
    [3.75, "3,8"],
    [3, "3,0"],
    [5, "5,0"],
    [1 / 3, "0,3"],
    [2 / 3, "0,7"],
    [4.04, "4,0"],
    // Halves whose binary value lies just under the half still go up.
    [23 / 20, "1,2"],
    [81 / 20, "4,1"],
    [0.05, "0,1"],
  ])("%d shows as %s", (x, text) => {
    expect(formatOneDecimal(x)).toBe(text);
  });
});

describe("compareMood", () => {
  it.each([
    ["4 against 5", 4, 5, null],
    ["5 against 4", 5, 4, null],
    ["5 against 5", 5, 5, { avgA: 4, countA: 5, avgB: 2, countB: 5 }],
    ["6 against 7", 6, 7, { avgA: 4, countA: 6, avgB: 2, countB: 7 }],
  ])("groups of %s", async (_, a, b, result) => {
    const entries = await logged([...times(a, { mood: 4, workout: true }), ...times(b, { mood: 2 })]);
    expect(
      compareMood(
        entries,
        (e) => e.workout,
        (e) => !e.workout,
      ),
    ).toEqual(result);
  });

  it("takes another minimum when given one", async () => {
    const entries = await logged([...times(2, { mood: 5, walk: true }), ...times(2, { mood: 1 })]);
    expect(
      compareMood(
        entries,
        (e) => e.walk,
        (e) => !e.walk,
        2,
      ),
    ).toEqual({ avgA: 5, countA: 2, avgB: 1, countB: 2 });
    expect(
      compareMood(
        entries,
        (e) => e.walk,
        (e) => !e.walk,
        3,
      ),
    ).toBeNull();
  });

  it("leaves out entries that pass neither test", async () => {
    const entries = await logged([...times(5, { mood: 5, sleepHours: 8 }), ...times(5, { mood: 1, sleepHours: 6 })]);
    expect(
      compareMood(
        entries,
        (e) => (e.sleepHours ?? 0) >= 7,
        (e) => e.sleepHours === 5,
      ),
    ).toBeNull();
  });
});

describe("conditionalInsights", () => {
  const sleepLine = (a: string, b: string) =>
    `W dni po nocach 7 h i dłuższych nastrój średnio ${a}. Po krótszych niż 6 h — ${b}.`;
  const workoutLine = (a: string, b: string) => `W dni z treningiem nastrój średnio ${a}. Bez treningu — ${b}.`;
  const walkLine = (a: string, b: string) => `W dni ze spacerem nastrój średnio ${a}. Bez spaceru — ${b}.`;

  it.each<[string, Day[], string[]]>([
    ["no entries", [], []],
    [
      "four long nights and five short ones",
      [...times(4, { mood: 4, sleepHours: 8 }), ...times(5, { mood: 2, sleepHours: 5 })],
      [],
    ],
    [
      "five long nights and five short ones",
      [...times(5, { mood: 4, sleepHours: 7 }), ...times(5, { mood: 2, sleepHours: 5 })],
      [sleepLine("4,0", "2,0")],
    ],
    [
      "five long nights, four short ones and a night of 6 h",
      [...times(5, { mood: 4, sleepHours: 9 }), ...times(4, { mood: 2, sleepHours: 4 }), { mood: 1, sleepHours: 6 }],
      [],
    ],
    [
      "nights of 6 h beside two full groups",
      [
        ...times(5, { mood: 5, sleepHours: 7 }),
        ...times(5, { mood: 1, sleepHours: 5.5 }),
        ...times(3, { mood: 3, sleepHours: 6 }),
      ],
      [sleepLine("5,0", "1,0")],
    ],
    [
      "days without a sleep value",
      [...times(5, { mood: 4, sleepHours: 8 }), ...times(4, { mood: 2, sleepHours: 5 }), { mood: 2, sleepHours: null }],
      [],
    ],
    [
      "means of 3.25 and 3.75",
      [...moods([3, 3, 3, 3, 3, 3, 4, 4], { sleepHours: 8 }), ...moods([4, 4, 4, 4, 4, 4, 3, 3], { sleepHours: 5 })],
      [sleepLine("3,3", "3,8")],
    ],
    [
      "ten days, five with a workout",
      [...times(5, { mood: 5, workout: true }), ...moods([2, 3, 3, 2, 2])],
      [workoutLine("5,0", "2,4")],
    ],
    ["four walks in ten days", [...times(4, { mood: 5, walk: true }), ...times(6, { mood: 2 })], []],
    [
      "five walks and five days without",
      [...times(5, { mood: 4, walk: true }), ...times(5, { mood: 2 })],
      [walkLine("4,0", "2,0")],
    ],
    [
      "all three, in the order sleep, workout, walk",
      [...times(5, { mood: 5, sleepHours: 8, workout: true, walk: true }), ...times(5, { mood: 1, sleepHours: 5 })],
      [sleepLine("5,0", "1,0"), workoutLine("5,0", "1,0"), walkLine("5,0", "1,0")],
    ],
  ])("%s", async (_, days, lines) => {
    expect(conditionalInsights(await logged(days))).toEqual(lines);
  });
});

describe("moodRange", () => {
  it.each<[string, number[], ReturnType<typeof moodRange>]>([
    ["no entries", [], null],
    ["two entries", [3, 4], null],
    ["moods 2, 4 and 5", [5, 2, 4], { typicalLow: 2, typicalHigh: 4, min: 2, max: 5, daysLogged: 3 }],
    // n = 4: indexes ⌊3 × 0.25⌋ = 0 and ⌊3 × 0.75⌋ = 2
    ["four moods", [4, 1, 3, 2], { typicalLow: 1, typicalHigh: 3, min: 1, max: 4, daysLogged: 4 }],
    // n = 5: indexes 1 and 3
    ["five moods", [5, 4, 3, 2, 1], { typicalLow: 2, typicalHigh: 4, min: 1, max: 5, daysLogged: 5 }],
    // n = 8: indexes ⌊1.75⌋ = 1 and ⌊5.25⌋ = 5
    ["eight moods", [1, 2, 2, 3, 3, 4, 5, 5], { typicalLow: 2, typicalHigh: 4, min: 1, max: 5, daysLogged: 8 }],
    ["all moods equal", [3, 3, 3, 3], { typicalLow: 3, typicalHigh: 3, min: 3, max: 3, daysLogged: 4 }],
  ])("%s", async (_, list, range) => {
    expect(moodRange(await logged(moods(list)))).toEqual(range);
  });
});

describe("moodRangeInsight", () => {
  it.each([
    [
      { typicalLow: 2, typicalHigh: 4, min: 2, max: 5, daysLogged: 3 },
      undefined,
      "Nastrój: najczęściej 2–4, najniżej 2, najwyżej 5.",
      "Wpisy w 3 z 30 dni.",
    ],
    [
      { typicalLow: 3, typicalHigh: 3, min: 3, max: 3, daysLogged: 12 },
      30,
      "Nastrój: najczęściej 3, najniżej 3, najwyżej 3.",
      "Wpisy w 12 z 30 dni.",
    ],
    [
      { typicalLow: 1, typicalHigh: 5, min: 1, max: 5, daysLogged: 7 },
      7,
      "Nastrój: najczęściej 1–5, najniżej 1, najwyżej 5.",
      "Wpisy w 7 z 7 dni.",
    ],
  ])("%o over %s days", (range, days, main, sub) => {
    expect(moodRangeInsight(range, days)).toEqual({ main, sub });
  });
});

describe("thoughtInsight", () => {
  it.each([
    [0, 0, null],
    [1, 1, "Z 1 myśli odłożonej w tym miesiącu 1 okazała się nieważna."],
    [1, 0, "Z 1 myśli odłożonej w tym miesiącu 0 okazało się nieważnych."],
    [3, 0, "Z 3 myśli odłożonych w tym miesiącu 0 okazało się nieważnych."],
    [2, 1, "Z 2 myśli odłożonych w tym miesiącu 1 okazała się nieważna."],
    [2, 2, "Z 2 myśli odłożonych w tym miesiącu 2 okazały się nieważne."],
    [5, 3, "Z 5 myśli odłożonych w tym miesiącu 3 okazały się nieważne."],
    [4, 4, "Z 4 myśli odłożonych w tym miesiącu 4 okazały się nieważne."],
    [5, 5, "Z 5 myśli odłożonych w tym miesiącu 5 okazało się nieważnych."],
    [21, 21, "Z 21 myśli odłożonych w tym miesiącu 21 okazało się nieważnych."],
    [30, 22, "Z 30 myśli odłożonych w tym miesiącu 22 okazało się nieważnych."],
    [30, 24, "Z 30 myśli odłożonych w tym miesiącu 24 okazało się nieważnych."],
  ])("%i thoughts, %i let go", (total, letGo, line) => {
    expect(thoughtInsight({ total, letGo, important: 0, therapy: total - letGo })).toBe(line);
  });
});

describe("messageInsight", () => {
  it.each([
    [0, 0, null],
    [1, 0, "Z 1 wiadomości, która się odblokowała, wysłałeś 0."],
    [1, 1, "Z 1 wiadomości, która się odblokowała, wysłałeś 1."],
    [2, 1, "Z 2 wiadomości, które się odblokowały, wysłałeś 1."],
    [5, 5, "Z 5 wiadomości, które się odblokowały, wysłałeś 5."],
    [22, 0, "Z 22 wiadomości, które się odblokowały, wysłałeś 0."],
  ])("%i unlocked, %i sent", (unlocked, sent, line) => {
    expect(messageInsight({ unlocked, sent })).toBe(line);
  });
});

describe("buildInsights", () => {
  it("waits for the entries", () => {
    expect(buildInsights(null, { total: 1, letGo: 1, important: 0, therapy: 0 }, { unlocked: 1, sent: 1 })).toBeNull();
  });

  it("is absent when it would say nothing", async () => {
    expect(buildInsights([], null, null)).toBeNull();
    expect(
      buildInsights(
        await logged(moods([3, 4])),
        { total: 0, letGo: 0, important: 0, therapy: 0 },
        { unlocked: 0, sent: 0 },
      ),
    ).toBeNull();
  });

  it("keeps the thought and message lines without entries", () => {
    expect(buildInsights([], { total: 1, letGo: 1, important: 0, therapy: 0 }, { unlocked: 2, sent: 0 })).toEqual({
      thoughtLine: "Z 1 myśli odłożonej w tym miesiącu 1 okazała się nieważna.",
      conditionalLines: [],
      moodRangeLines: null,
      messageLine: "Z 2 wiadomości, które się odblokowały, wysłałeś 0.",
    });
  });

  it.each([
    ["the thought line", { total: 2, letGo: 0, important: 2, therapy: 0 }, { unlocked: 0, sent: 0 }],
    ["the message line", { total: 0, letGo: 0, important: 0, therapy: 0 }, { unlocked: 1, sent: 1 }],
  ])("shows %s when it is the only thing to say", (_line, thoughts, messages) => {
    const insights = buildInsights([], thoughts, messages);
    expect(insights).not.toBeNull();
    expect([insights?.thoughtLine, insights?.messageLine].filter((line) => line !== null)).toHaveLength(1);
  });

  it("takes the range over the days it is given", async () => {
    const insights = buildInsights(await logged(moods([2, 4, 5])), null, null, 30);
    expect(insights).toEqual({
      thoughtLine: null,
      conditionalLines: [],
      moodRangeLines: { main: "Nastrój: najczęściej 2–4, najniżej 2, najwyżej 5.", sub: "Wpisy w 3 z 30 dni." },
      messageLine: null,
    });
  });
});
