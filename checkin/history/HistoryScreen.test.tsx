import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { OrvelleData, UnlockEntry } from "../../account/orvelle";
import { idleOrvelleData } from "../../account/orvelle";
import { plainEntryInput } from "../entries/testing/entryInput";
import { useTestJournal } from "../../store/testing/sqliteJournal";
import type { DayEntryInput } from "../entries";

import { fireEvent, render, screen, waitFor } from "../../store/testing/dom";
const { HistoryScreen } = await import("./HistoryScreen");
const { saveEntry } = await import("../entries");

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const today = "2025-03-30";

describe("HistoryScreen", () => {
  useTestJournal();

  beforeEach(() => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2025-03-30T18:00:00.000Z"));
  });

  const save = (day: string, changes: Partial<DayEntryInput> = {}) =>
    saveEntry(day, { ...plainEntryInput, ...changes });

  const chartCard = () => document.querySelector(".history-chart")!;
  const drawing = () => screen.getByRole("img", { name: "Nastrój i lęk w ostatnich 30 dniach, skala 1–5" });
  const heading = (name: string) => screen.queryByRole("heading", { name });

  it("says so when there are no entries, and shows no observations", async () => {
    render(<HistoryScreen today={today} />);
    expect(chartCard().textContent).toBe("Wczytywanie wpisów…");
    await waitFor(() => expect(chartCard().textContent).toBe("Tu pojawi się wykres, gdy dodasz pierwsze wpisy."));
    expect(heading("Obserwacje")).toBeNull();
    expect(heading("Odblokowania Orvelle")).toBeNull();
  });

  it("shows the thought line without entries", async () => {
    vi.setSystemTime(new Date("2025-03-29T08:00:00.000Z"));
    const { parkNewThought, setThoughtStatus } = await import("../../thoughts");
    const { id } = await parkNewThought("myśl");
    await setThoughtStatus(id, "let_go");
    vi.setSystemTime(new Date("2025-03-30T18:00:00.000Z"));
    render(<HistoryScreen today={today} />);
    await screen.findByText("Z 1 myśli odłożonej w tym miesiącu 1 okazała się nieważna.");
    expect(heading("Obserwacje")).not.toBeNull();
  });

  it("selects the latest entry, shows its card, and an empty day's card on a press", async () => {
    await save("2025-03-27", {
      mood: 4,
      anxiety: 2,
      sleepHours: 7.5,
      rescueMed: true,
      walk: true,
      customTags: ["Joga", "Czytanie"],
      note: "Spokojny dzień.\nDługi spacer.",
    });
    await save("2025-03-28", { mood: 2, anxiety: 4 });
    render(<HistoryScreen today={today} />);
    await waitFor(() => drawing());

    const card = () => document.querySelector(".history-day")!;
    expect(card().textContent).toBe("Pt., 28 mar · nastrój 2/5 · lęk 4/5");
    expect(drawing().querySelector(".mood-chart__marker")!.getAttribute("x1")).toBe("550");

    // 27 March is day 26: x = 530
    fireEvent.pointerDown(drawing(), { clientX: 530, button: 0, buttons: 1, pointerId: 1 });
    expect(card().querySelector(".day-card__head")!.textContent).toBe(
      "Czw., 27 mar · nastrój 4/5 · lęk 2/5 · sen 7,5 h",
    );
    expect(card().querySelector(".day-card__activities")!.textContent).toBe("lek doraźny, spacer, Joga, Czytanie");
    expect(card().querySelector(".day-card__note")!.textContent).toBe("Spokojny dzień.\nDługi spacer.");

    fireEvent.pointerDown(drawing(), { clientX: 590, button: 0, buttons: 1, pointerId: 1 });
    expect(card().textContent).toBe("Niedz., 30 mar — brak wpisu");
  });

  it("moves the day card with the keyboard", async () => {
    await save("2025-03-27", { mood: 4, anxiety: 2 });
    await save("2025-03-28", { mood: 2, anxiety: 4 });
    render(<HistoryScreen today={today} />);
    await waitFor(() => drawing());
    const card = () => document.querySelector(".history-day")!.textContent;
    const slider = screen.getByRole("slider", { name: "Dzień na wykresie" });
    const press = (key: string) => fireEvent.keyDown(slider, { key });

    press("ArrowLeft");
    expect(card()).toBe("Czw., 27 mar · nastrój 4/5 · lęk 2/5");
    expect(slider.getAttribute("aria-valuetext")).toBe("Czw., 27 mar: nastrój 4/5, lęk 2/5");
    press("End");
    expect(card()).toBe("Niedz., 30 mar — brak wpisu");
    press("Home");
    expect(card()).toBe("Sob., 1 mar — brak wpisu");
  });

  it("shows the mood range once three days are logged", async () => {
    await save("2025-03-20", { mood: 5 });
    await save("2025-03-21", { mood: 2 });
    await save("2025-03-22", { mood: 4 });
    render(<HistoryScreen today={today} />);
    await screen.findByText("Nastrój: najczęściej 2–4, najniżej 2, najwyżej 5.");
    expect(screen.getByText("Wpisy w 3 z 30 dni.")).toBeTruthy();
  });

  describe("with an account", () => {
    // 00:00 on 30 March, the day the clocks go forward, and 00:00 on 31 March.
    const todayStart = Date.parse("2025-03-29T23:00:00.000Z");
    const tomorrowStart = Date.parse("2025-03-30T22:00:00.000Z");
    const monthStart = Date.parse("2025-02-28T23:00:00.000Z");

    const unlock = (id: string, timestamp: number, category: UnlockEntry["category"], kind = "SITE"): UnlockEntry => ({
      id,
      timestamp,
      url: "https://example.org/",
      rule: "example.org",
      category,
      reason: "",
      durationMinutes: 5,
      kind,
    });

    const orvelle = (changes: Partial<OrvelleData>): OrvelleData => ({ ...idleOrvelleData("user-1"), ...changes });
    const snapshot = (history: UnlockEntry[]) => ({ settings: null, history, skipped: 0, syncedAt: Date.now() });

    it("counts the 30 days' unlocks by category and the selected day's total", async () => {
      await save(today, { mood: 4, anxiety: 1 });
      const history = [
        unlock("a", tomorrowStart, "NEED"),
        unlock("b", tomorrowStart - 1, "BOREDOM"),
        unlock("c", todayStart, "RUMINATION"),
        unlock("d", todayStart + 5, "BOREDOM", "SETTINGS_UNLOCK"),
        unlock("e", todayStart - 1, "OTHER"),
        unlock("f", monthStart, "NEED"),
        unlock("g", monthStart - 1, "NEED"),
      ];
      render(<HistoryScreen today={today} orvelle={orvelle({ access: "ready", snapshot: snapshot(history) })} />);
      await screen.findByText("Odblokowania Orvelle tego dnia · 2");
      const card = heading("Odblokowania Orvelle")!.closest("section")!;
      expect(card.querySelector(".card__hint")!.textContent).toBe("ostatnie 30 dni");
      expect(card.querySelector(".unlocks__total")!.textContent).toBe("Łącznie · 4");
      expect(
        [...card.querySelectorAll(".unlocks__cell")].map((cell) => [
          cell.querySelector("dt")!.textContent,
          cell.querySelector("dd")!.textContent,
        ]),
      ).toEqual([
        ["Nuda", "1"],
        ["Ruminacja", "1"],
        ["Potrzeba", "1"],
        ["Inne", "1"],
      ]);

      fireEvent.pointerDown(drawing(), { clientX: 570, button: 0, buttons: 1, pointerId: 1 });
      expect(screen.getByText("Odblokowania Orvelle tego dnia · 1")).toBeTruthy();
    });

    it("counts an empty history as 0", async () => {
      await save(today);
      render(<HistoryScreen today={today} orvelle={orvelle({ access: "ready", snapshot: snapshot([]) })} />);
      await screen.findByText("Odblokowania Orvelle tego dnia · 0");
      expect(screen.getByText("Łącznie · 0")).toBeTruthy();
    });

    it("shows the error with a retry in place of the counts, and hides the day's line", async () => {
      await save(today);
      let refreshes = 0;
      const data = orvelle({
        snapshot: snapshot([]),
        error: "Nie udało się odświeżyć danych Orvelle.",
        refresh: () => void refreshes++,
      });
      render(<HistoryScreen today={today} orvelle={data} />);
      await waitFor(() => drawing());
      expect(screen.getByText("Nie udało się odświeżyć danych Orvelle.")).toBeTruthy();
      expect(screen.queryByText(/^Łącznie/)).toBeNull();
      expect(screen.queryByText(/^Odblokowania Orvelle tego dnia/)).toBeNull();
      fireEvent.click(screen.getByRole("button", { name: "Spróbuj ponownie" }));
      expect(refreshes).toBe(1);
    });

    it("shows the loading line, then the link to the orvelle settings", async () => {
      const view = render(<HistoryScreen today={today} orvelle={orvelle({ loading: true })} />);
      expect(screen.getByText("Wczytywanie danych Orvelle…")).toBeTruthy();
      view.rerender(<HistoryScreen today={today} orvelle={orvelle({})} />);
      expect(screen.getByRole("link", { name: "Otwórz ustawienia Orvelle" }).getAttribute("href")).toBe("#orvelle");
      await waitFor(() => expect(chartCard().textContent).toBe("Tu pojawi się wykres, gdy dodasz pierwsze wpisy."));
    });

    it("has no unlocks card for the local journal", async () => {
      render(<HistoryScreen today={today} orvelle={idleOrvelleData()} />);
      await waitFor(() => expect(chartCard().textContent).toBe("Tu pojawi się wykres, gdy dodasz pierwsze wpisy."));
      expect(heading("Odblokowania Orvelle")).toBeNull();
    });
  });
});
