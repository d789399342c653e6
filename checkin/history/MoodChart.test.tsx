import { afterEach, describe, expect, it, vi } from "vitest";
import { lastDays } from "../../store/days";
import { dayEntry } from "../entries/testing/entryInput";
import type { DayEntry } from "../entries";

import { fireEvent, render, screen, waitFor } from "../../store/testing/dom";
const { MoodChart, dayIndexAfterKey } = await import("./MoodChart");

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const today = "2025-03-30";
const days = lastDays(30, today);

const entry = (day: string, changes: Partial<DayEntry> = {}): DayEntry => dayEntry(day, { sleepHours: 7, ...changes });

/** Entries on the days at the given indexes (0 = oldest of the 30). */
const byIndex = (list: [number, Partial<DayEntry>][]) =>
  new Map(list.map(([i, changes]) => [days[i], entry(days[i], changes)]));

function drawChart(entriesByDay: Map<string, DayEntry>, selectedDay: string | null = null) {
  const picked: string[] = [];
  const view = render(
    <MoodChart
      days={days}
      entriesByDay={entriesByDay}
      selectedDay={selectedDay}
      onSelect={(day) => picked.push(day)}
    />,
  );
  const drawing = screen.getByRole("img", { name: "Nastrój i lęk w ostatnich 30 dniach, skala 1–5" });
  const paths = [...drawing.querySelectorAll("path")].map((path) => path.getAttribute("d"));
  return { view, drawing, picked, anxiety: paths[0], mood: paths[1] };
}

const circles = (drawing: Element) =>
  [...drawing.querySelectorAll("circle")].map((c) => ({
    class: c.getAttribute("class"),
    cx: Number(c.getAttribute("cx")),
    cy: Number(c.getAttribute("cy")),
    r: Number(c.getAttribute("r")),
  }));

describe("MoodChart paths", () => {
  it.each<[string, [number, Partial<DayEntry>][], string, string]>([
    [
      "three days in a row",
      [
        [0, { mood: 5, anxiety: 1 }],
        [1, { mood: 4, anxiety: 2 }],
        [2, { mood: 3, anxiety: 3 }],
      ],
      "M10.0,12.0L30.0,51.0L50.0,90.0",
      "M10.0,168.0L30.0,129.0L50.0,90.0",
    ],
    [
      "a gap breaks the line",
      [
        [3, { mood: 2, anxiety: 4 }],
        [4, { mood: 1, anxiety: 5 }],
        [6, { mood: 5, anxiety: 2 }],
        [7, { mood: 4, anxiety: 2 }],
      ],
      "M70.0,129.0L90.0,168.0M130.0,12.0L150.0,51.0",
      "M70.0,51.0L90.0,12.0M130.0,129.0L150.0,129.0",
    ],
    [
      "a lone day between empty days",
      [
        [10, { mood: 4, anxiety: 1 }],
        [12, { mood: 2, anxiety: 3 }],
        [13, { mood: 3, anxiety: 3 }],
      ],
      "M210.0,51.0M250.0,129.0L270.0,90.0",
      "M210.0,168.0M250.0,90.0L270.0,90.0",
    ],
    ["a single entry, today", [[29, { mood: 5, anxiety: 5 }]], "M590.0,12.0", "M590.0,12.0"],
    ["no entries", [], "", ""],
  ])("%s", (_, list, mood, anxiety) => {
    const chart = drawChart(byIndex(list));
    expect(chart.mood).toBe(mood);
    expect(chart.anxiety).toBe(anxiety);
  });

  it("draws anxiety first, so mood lies on top", () => {
    const { drawing } = drawChart(byIndex([[0, {}]]));
    expect([...drawing.querySelectorAll("path")].map((p) => p.getAttribute("class"))).toEqual([
      "mood-chart__line mood-chart__line--anxiety",
      "mood-chart__line mood-chart__line--mood",
    ]);
  });

  it("follows the width of its container, with one decimal everywhere", () => {
    vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(347);
    const { mood, drawing } = drawChart(
      byIndex([
        [0, { mood: 3 }],
        [1, { mood: 4 }],
        [15, { mood: 2 }],
      ]),
    );
    // x = 10 + i × 327 / 29
    expect(mood).toBe("M10.0,90.0L21.3,51.0M179.1,129.0");
    expect(drawing.getAttribute("width")).toBe("347");
    expect(drawing.getAttribute("viewBox")).toBe("0 0 347 232");
  });

  it("draws both dots, the activity marks and the guides, and no line, for a single entry between empty days", () => {
    const { drawing, mood, anxiety } = drawChart(
      byIndex([[5, { mood: 4, anxiety: 2, rescueMed: true, workout: true, walk: true }]]),
    );
    expect(mood).toBe("M110.0,51.0");
    expect(anxiety).toBe("M110.0,129.0");
    expect(circles(drawing)).toEqual([
      { class: "mood-chart__dot mood-chart__dot--anxiety", cx: 110, cy: 129, r: 2.5 },
      { class: "mood-chart__dot mood-chart__dot--mood", cx: 110, cy: 51, r: 2.5 },
      { class: "mood-chart__rescue", cx: 110, cy: 195, r: 3.5 },
      { class: "mood-chart__workout", cx: 110, cy: 217, r: 3.5 },
    ]);
    const guides = [...drawing.querySelectorAll(".mood-chart__guide")].map((line) =>
      ["x1", "x2", "y1", "y2"].map((a) => Number(line.getAttribute(a))),
    );
    expect(guides).toEqual([
      [0, 600, 168, 168],
      [0, 600, 129, 129],
      [0, 600, 90, 90],
      [0, 600, 51, 51],
      [0, 600, 12, 12],
    ]);
    expect(drawing.querySelector(".mood-chart__marker")).toBeNull();
  });

  it("marks the selected day with the dashed line and larger dots", () => {
    const { drawing } = drawChart(
      byIndex([
        [20, { mood: 5, anxiety: 1 }],
        [21, { mood: 4, anxiety: 2 }],
      ]),
      days[21],
    );
    const marker = drawing.querySelector(".mood-chart__marker")!;
    expect(["x1", "x2", "y1", "y2"].map((a) => Number(marker.getAttribute(a)))).toEqual([430, 430, 0, 232]);
    expect(circles(drawing).map((c) => [c.cx, c.r])).toEqual([
      [410, 2.5],
      [410, 2.5],
      [430, 4],
      [430, 4],
    ]);
  });

  it("marks an empty selected day without dots of its own", () => {
    const { drawing } = drawChart(byIndex([[20, {}]]), days[25]);
    expect(Number(drawing.querySelector(".mood-chart__marker")!.getAttribute("x1"))).toBe(510);
    expect(circles(drawing).map((c) => c.r)).toEqual([2.5, 2.5]);
  });

  it("labels the first day, the 16th and today, and has the legend", () => {
    drawChart(byIndex([[0, {}]]));
    expect(days[0]).toBe("2025-03-01");
    expect(days[15]).toBe("2025-03-16");
    const axis = document.querySelector(".mood-chart__axis")!;
    expect([...axis.children].map((label) => label.textContent)).toEqual(["1 mar", "16 mar", "dziś"]);
    const legend = document.querySelector(".mood-chart__legend")!;
    expect([...legend.children].map((item) => item.textContent)).toEqual([
      "Nastrój",
      "Lęk",
      "Lek doraźny (górny rząd)",
      "Trening (dolny rząd)",
    ]);
  });
});

describe("MoodChart pointer", () => {
  // Drawn 600 px wide: day i sits at 10 + 20 i, so half-way points fall on whole pixels.
  it.each([
    [-80, 0],
    [0, 0],
    [10, 0],
    [19.9, 0],
    [20, 1],
    [299.9, 14],
    [300, 15],
    [310, 15],
    [579.9, 28],
    [580, 29],
    [590, 29],
    [600, 29],
    [2000, 29],
  ])("a press at x = %d selects day %i", (x, index) => {
    const { drawing, picked } = drawChart(byIndex([[0, {}]]));
    fireEvent.pointerDown(drawing, { clientX: x, button: 0, buttons: 1, pointerId: 1 });
    expect(picked).toEqual([days[index]]);
  });

  it("measures from the drawing's left edge", () => {
    const { drawing, picked } = drawChart(byIndex([[0, {}]]));
    vi.spyOn(drawing, "getBoundingClientRect").mockReturnValue({
      left: 100,
      top: 0,
      right: 700,
      bottom: 232,
      width: 600,
      height: 232,
      x: 100,
      y: 0,
      toJSON: () => ({}),
    } as DOMRect);
    fireEvent.pointerDown(drawing, { clientX: 119.9, button: 0, buttons: 1, pointerId: 1 });
    fireEvent.pointerDown(drawing, { clientX: 120, button: 0, buttons: 1, pointerId: 1 });
    fireEvent.pointerDown(drawing, { clientX: 50, button: 0, buttons: 1, pointerId: 1 });
    expect(picked).toEqual([days[0], days[1], days[0]]);
  });

  it("keeps selecting while the primary button is held, and not on a bare move", () => {
    const { drawing, picked } = drawChart(byIndex([[0, {}]]));
    fireEvent.pointerMove(drawing, { clientX: 250, buttons: 0, pointerId: 1 });
    expect(picked).toEqual([]);
    fireEvent.pointerDown(drawing, { clientX: 250, button: 0, buttons: 1, pointerId: 1 });
    fireEvent.pointerMove(drawing, { clientX: 270, buttons: 1, pointerId: 1 });
    fireEvent.pointerMove(drawing, { clientX: 900, buttons: 1, pointerId: 1 });
    fireEvent.pointerMove(drawing, { clientX: 280, buttons: 2, pointerId: 1 });
    expect(picked).toEqual([days[12], days[13], days[29]]);
  });

  it("ignores a press of another button", () => {
    const { drawing, picked } = drawChart(byIndex([[0, {}]]));
    fireEvent.pointerDown(drawing, { clientX: 250, button: 2, buttons: 2, pointerId: 1 });
    expect(picked).toEqual([]);
  });
});

describe("MoodChart keyboard", () => {
  const slider = () => screen.getByRole("slider", { name: "Dzień na wykresie" });

  it("moves the chosen day with the arrows, Home, End and the page keys, held at both ends", () => {
    const cases: [number, string, number | null][] = [
      [10, "ArrowLeft", 9],
      [10, "ArrowDown", 9],
      [10, "ArrowRight", 11],
      [10, "ArrowUp", 11],
      [10, "PageUp", 3],
      [10, "PageDown", 17],
      [10, "Home", 0],
      [10, "End", 29],
      [0, "ArrowLeft", 0],
      [29, "ArrowRight", 29],
      [2, "PageUp", 0],
      [27, "PageDown", 29],
      // Nothing chosen yet (-1): the first step picks today.
      [-1, "ArrowLeft", 29],
      [-1, "ArrowRight", 29],
      [-1, "Home", 0],
      [10, "Tab", null],
      [10, "Enter", null],
      [10, "a", null],
    ];
    for (const [from, key, to] of cases) {
      expect({ from, key, to: dayIndexAfterKey(key, from, 30) }).toEqual({ from, key, to });
    }
  });

  it("picks the day a key names and keeps other keys for the page", () => {
    const { picked } = drawChart(byIndex([[10, {}]]), days[10]);
    const press = (key: string, extra: KeyboardEventInit = {}) => {
      const event = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...extra });
      slider().dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(press("ArrowLeft")).toBe(true);
    expect(press("Tab")).toBe(false);
    expect(press("ArrowLeft", { altKey: true })).toBe(false);
    expect(picked).toEqual([days[9]]);
  });

  it("can be reached by Tab and tells the chosen day in words", () => {
    drawChart(byIndex([[27, { mood: 4, anxiety: 2, rescueMed: true, workout: true }]]), days[27]);
    expect(slider().tabIndex).toBe(0);
    expect(slider().getAttribute("aria-valuenow")).toBe("28");
    expect(slider().getAttribute("aria-valuetext")).toBe("Pt., 28 mar: nastrój 4/5, lęk 2/5, lek doraźny, trening");
  });

  it("lists every day in words beside the drawing", () => {
    drawChart(byIndex([[28, { mood: 5, anxiety: 1 }]]));
    const list = screen.getByRole("list", { name: "Nastrój i lęk dzień po dniu" });
    const lines = [...list.querySelectorAll("li")].map((li) => li.textContent);
    expect(lines).toHaveLength(30);
    expect(lines[0]).toBe("Sob., 1 mar: brak wpisu");
    expect(lines[28]).toBe("Sob., 29 mar: nastrój 5/5, lęk 1/5");
    expect(lines[29]).toBe("Niedz., 30 mar: brak wpisu");
  });
});
