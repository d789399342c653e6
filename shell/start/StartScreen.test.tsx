// The start screen on a real SQLite journal, with the clock in the test's hands.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { idleOrvelleData, type OrvelleData, type UnlockEntry } from "../../account/orvelle";
import { type DayEntryInput, saveEntry } from "../../checkin/entries";
import { lockNewMessage, markSent } from "../../messages";
import { parkNewThought } from "../../thoughts";
import { catalogue } from "../../store/catalogue";
import type { JournalDb } from "../../store/journalDb";
import { fixJournalOwner, useLocalJournalForTests } from "../../store/journal";
import { journalProblemError } from "../../store/journalProblem";
import { installTestJournal, useTestJournal } from "../../store/testing/sqliteJournal";
import { act, fireEvent, render, screen, within } from "../../store/testing/dom";

const { StartScreen } = await import("./StartScreen");
const { StorageNotice } = await import("../StorageNotice");

const journal = useTestJournal();
/** How often the screen asked for the dashboard counts: once per load. */
let countReads: number;

beforeEach(() => {
  countReads = 0;
  const counting: JournalDb = {
    persistent: true,
    select: (sql, params) => {
      if (sql === catalogue.dashboardCounts) countReads++;
      return journal.select(sql, params);
    },
    execute: (sql, params) => journal.execute(sql, params),
  };
  installTestJournal(counting);
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
});

afterEach(() => {
  vi.useRealTimers();
});

/** Local Warsaw time, e.g. "2025-03-05T12:00:00". */
const local = (text: string) => new Date(text);

/** Moves the fake clock and lets every answer from the journal land. */
async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
  // Whatever the timers started reads the journal in promise chains; a real turn of the event loop settles them.
  await act(async () => {
    await new Promise((settled) => setImmediate(settled));
  });
}

async function open(props: { orvelle?: OrvelleData } = {}) {
  const view = render(<StartScreen {...props} />);
  await advance(0);
  return view;
}

const entry = (changes: Partial<DayEntryInput> = {}): DayEntryInput => ({
  mood: 4,
  anxiety: 2,
  sleepHours: 7,
  rescueMed: false,
  workout: false,
  walk: false,
  customTags: [],
  note: "",
  ...changes,
});

const heading = () => screen.getByRole("heading", { level: 1 });
const status = () => screen.getByRole("status").textContent;
const rows = () => within(screen.getByRole("navigation", { name: "Sekcje dziennika" })).getAllByRole("link");
const row = (label: string) => rows().find((link) => link.querySelector(".start-row__label")?.textContent === label)!;
const detail = (label: string) => row(label).querySelector(".start-row__detail")!;
const stripDays = () => Array.from(document.querySelectorAll<HTMLElement>(".start-day"));
const landscape = () => document.querySelector<HTMLImageElement>(".start-landscape img")!;

describe("heading and today's entry", () => {
  it("asks for today's entry when the week has none for today", async () => {
    vi.setSystemTime(local("2025-03-05T12:00:00"));
    await saveEntry("2025-03-03", entry());
    await open();

    expect(heading().textContent).toBe("Środa, 5 marca");
    expect(heading().querySelector("time")!.getAttribute("datetime")).toBe("2025-03-05");
    expect(status()).toBe("Nie masz jeszcze wpisu na dziś");
    expect(detail("Dziś").textContent).toBe("Zrób wpis");
    expect(row("Dziś").classList.contains("start-row--cta")).toBe(true);

    const days = stripDays();
    expect(days.map((day) => day.querySelector(".start-day__name")!.textContent)).toEqual([
      "Cz",
      "Pt",
      "So",
      "Nd",
      "Pn",
      "Wt",
      "Śr",
    ]);
    const today = days[6];
    expect(today.getAttribute("aria-current")).toBe("date");
    expect(today.title).toBe("środa, 5 marca · brak wpisu");
    expect(today.querySelector(".start-day__dot--missing")).not.toBeNull();
    expect(days[4].title).toBe("poniedziałek, 3 marca · wpis zapisany");
    expect(days[4].querySelector(".start-day__dot--saved")).not.toBeNull();
    expect(days.filter((day) => day.getAttribute("aria-current"))).toHaveLength(1);
    expect(screen.getByRole("region", { name: "Ostatnie 7 dni" }).getAttribute("aria-busy")).toBeNull();
  });

  it("shows the saved entry with its hours of sleep, decimal comma and all", async () => {
    vi.setSystemTime(local("2025-03-05T21:00:00"));
    await saveEntry("2025-03-05", entry({ sleepHours: 7.5 }));
    await open();

    expect(status()).toBe("Wpis na dziś zapisany");
    expect(detail("Dziś").textContent).toBe("Zapisano · 7,5 h snu");
    expect(row("Dziś").classList.contains("start-row--cta")).toBe(false);
    expect(stripDays()[6].querySelector(".start-day__dot--saved")).not.toBeNull();
  });

  it("says only Zapisano when the entry has no hours of sleep", async () => {
    vi.setSystemTime(local("2025-03-05T21:00:00"));
    await saveEntry("2025-03-05", entry({ sleepHours: null }));
    await open();

    expect(detail("Dziś").textContent).toBe("Zapisano");
  });

  it("shows the loading state until the journal answers", async () => {
    vi.setSystemTime(local("2025-03-05T12:00:00"));
    render(<StartScreen />);

    expect(status()).toBe("Wczytywanie wpisów…");
    expect(detail("Dziś").textContent).toBe("Otwórz");
    expect(detail("Myśli").textContent).toBe("…");
    expect(detail("Wiadomości").textContent).toBe("…");
    expect(screen.getByRole("region", { name: "Ostatnie 7 dni" }).getAttribute("aria-busy")).toBe("true");
    expect(stripDays()[0].title).toBe("czwartek, 27 lutego · brak danych");
    expect(stripDays()[0].querySelector(".start-day__dot--unknown")).not.toBeNull();

    await advance(0);
    expect(status()).toBe("Nie masz jeszcze wpisu na dziś");
  });

  it("words each failed load on its own line", async () => {
    vi.setSystemTime(local("2025-03-05T12:00:00"));
    journal.close();
    await open();

    expect(status()).toBe("Nie udało się wczytać wpisów");
    expect(detail("Dziś").textContent).toBe("Otwórz");
    expect(stripDays()[6].title).toBe("środa, 5 marca · brak danych");
    expect(detail("Myśli").textContent).toBe("Brak danych");
    expect(detail("Wiadomości").textContent).toBe("Brak danych");
  });
});

describe("a journal that cannot be opened", () => {
  it("says what happened on the start screen itself, not only on the areas", async () => {
    useLocalJournalForTests(async () => {
      throw journalProblemError("damaged", "~/.config/com.stillwren.client/stillwren.db", "quick_check: page 3");
    });
    fixJournalOwner(null);
    const view = render(<StartScreen notice={<StorageNotice problemsOnly />} />);
    await advance(0);
    expect(within(view.container as HTMLElement).getByRole("alert").textContent).toContain("jest uszkodzony");
  });
});

describe("area rows", () => {
  it("links the four areas in the order of the tabs", async () => {
    vi.setSystemTime(local("2025-03-05T12:00:00"));
    await open();

    expect(
      rows().map((link) => [link.querySelector(".start-row__label")!.textContent, link.getAttribute("href")]),
    ).toEqual([
      ["Dziś", "#dzis"],
      ["Myśli", "#mysli"],
      ["Wiadomości", "#wiadomosci"],
      ["Orvelle", "#orvelle"],
    ]);
    for (const link of rows()) {
      expect(link.querySelector(".start-row__arrow")!.getAttribute("aria-hidden")).toBe("true");
    }
  });

  it.each([
    [0, "0 notatek"],
    [1, "1 notatka"],
    [3, "3 notatki"],
    [5, "5 notatek"],
    [12, "12 notatek"],
    [22, "22 notatki"],
  ])("counts %i thoughts as %s", async (n, text) => {
    vi.setSystemTime(local("2025-03-05T12:00:00"));
    for (let i = 0; i < n; i++) await parkNewThought(`myśl ${i}`);
    await open();

    expect(detail("Myśli").textContent).toBe(text);
  });

  it("shows the oldest thought due for review instead of the count, whole text as tooltip", async () => {
    vi.setSystemTime(local("2025-03-03T20:00:00"));
    await parkNewThought("Czy na pewno zamknąłem drzwi na klucz, kiedy wychodziłem rano do pracy?");
    vi.setSystemTime(local("2025-03-03T21:00:00"));
    await parkNewThought("Druga myśl");
    vi.setSystemTime(local("2025-03-05T12:00:00"));
    await parkNewThought("Jeszcze nie teraz");
    await open();

    const preview = detail("Myśli") as HTMLElement;
    expect(preview.textContent).toBe("Czy na pewno zamknąłem drzwi na klucz, kiedy wychodziłem rano do pracy?");
    expect(preview.title).toBe("Czy na pewno zamknąłem drzwi na klucz, kiedy wychodziłem rano do pracy?");
  });

  it.each([
    [1, "1 nowa"],
    [3, "3 nowe"],
    [5, "5 nowych"],
    [22, "22 nowe"],
  ])("counts %i unlocked messages as %s", async (n, text) => {
    vi.setSystemTime(local("2025-03-04T09:00:00"));
    for (let i = 0; i < n; i++) await lockNewMessage("Ania", `wiadomość ${i}`);
    vi.setSystemTime(local("2025-03-05T12:00:00"));
    await open();

    expect(detail("Wiadomości").textContent).toBe(text);
  });

  it("leaves a message marked sent out of the count", async () => {
    vi.setSystemTime(local("2025-03-04T09:00:00"));
    const sent = await lockNewMessage("Ania", "już wysłana");
    await markSent(sent.id);
    vi.setSystemTime(local("2025-03-05T12:00:00"));
    await open();

    expect(detail("Wiadomości").textContent).toBe("Brak nowych");
  });

  it("reads Wyłączony with an empty dot for the local journal", async () => {
    vi.setSystemTime(local("2025-03-05T12:00:00"));
    await open({ orvelle: idleOrvelleData(null) });

    const orvelle = detail("Orvelle") as HTMLElement;
    expect(orvelle.textContent).toBe("Wyłączony");
    expect(orvelle.title).toBe("Połączenie dodatku Orvelle z kontem");
    expect(orvelle.querySelector(".start-orvelle-dot--empty")).not.toBeNull();
  });

  it("counts this week's unlocks of an account's snapshot", async () => {
    vi.setSystemTime(local("2025-03-05T12:00:00"));
    const unlock = (id: string, at: string, changes: Partial<UnlockEntry> = {}): UnlockEntry => ({
      id,
      timestamp: local(at).getTime(),
      url: "https://example.com/",
      rule: "example.com",
      category: "BOREDOM",
      reason: "",
      durationMinutes: 5,
      kind: "SITE_UNLOCK",
      ...changes,
    });
    const orvelle: OrvelleData = {
      ...idleOrvelleData("user-1"),
      access: "ready",
      snapshot: {
        settings: null,
        skipped: 0,
        syncedAt: local("2025-03-05T11:00:00").getTime(),
        history: [
          unlock("a", "2025-03-05T10:00:00"),
          unlock("b", "2025-03-03T00:00:00", { category: "NEED" }),
          unlock("c", "2025-03-04T08:00:00", { kind: "SETTINGS_UNLOCK" }),
          unlock("d", "2025-03-02T23:59:59"),
        ],
      },
    };
    await open({ orvelle });

    const detailText = detail("Orvelle") as HTMLElement;
    expect(detailText.textContent).toBe("2 odblokowania w tym tygodniu");
    expect(detailText.querySelector(".start-orvelle-dot--filled")).not.toBeNull();
  });
});

describe("waking up", () => {
  it("changes the Messages row about 25 ms after a message unlocks while the screen is open", async () => {
    vi.setSystemTime(local("2025-03-04T12:01:00"));
    await lockNewMessage("Ania", "przepraszam");
    vi.setSystemTime(local("2025-03-05T12:00:00"));
    await open();
    expect(detail("Wiadomości").textContent).toBe("Brak nowych");
    const reads = countReads;

    await advance(60_000 + 24);
    expect(detail("Wiadomości").textContent).toBe("Brak nowych");
    expect(countReads).toBe(reads);

    await advance(1);
    expect(detail("Wiadomości").textContent).toBe("1 nowa");
    expect(countReads).toBe(reads + 1);
  });

  it("is not woken by a message marked sent", async () => {
    vi.setSystemTime(local("2025-03-04T12:01:00"));
    const sent = await lockNewMessage("Ania", "już wysłana");
    await markSent(sent.id);
    vi.setSystemTime(local("2025-03-05T12:00:00"));
    await open();
    const reads = countReads;

    await advance(10 * 60_000);
    expect(countReads).toBe(reads);
    expect(detail("Wiadomości").textContent).toBe("Brak nowych");
  });

  it("rolls the heading and the strip over at midnight", async () => {
    vi.setSystemTime(local("2025-02-27T09:00:00"));
    await saveEntry("2025-02-27", entry());
    vi.setSystemTime(local("2025-03-05T23:59:50"));
    await open();
    expect(heading().textContent).toBe("Środa, 5 marca");
    expect(stripDays()[0].title).toBe("czwartek, 27 lutego · wpis zapisany");

    await advance(10_000 + 24);
    expect(heading().textContent).toBe("Środa, 5 marca");

    await advance(1);
    expect(heading().textContent).toBe("Czwartek, 6 marca");
    expect(heading().querySelector("time")!.getAttribute("datetime")).toBe("2025-03-06");
    const days = stripDays();
    expect(days[0].title).toBe("piątek, 28 lutego · brak wpisu");
    expect(days[6].title).toBe("czwartek, 6 marca · brak wpisu");
    expect(days[6].getAttribute("aria-current")).toBe("date");
    expect(days.some((day) => day.querySelector(".start-day__dot--saved"))).toBe(false);
    expect(status()).toBe("Nie masz jeszcze wpisu na dziś");
  });

  it("shows a thought that fell due at 06:00 only once the window becomes visible again", async () => {
    vi.setSystemTime(local("2025-03-04T21:00:00"));
    await parkNewThought("Wraca rano");
    vi.setSystemTime(local("2025-03-05T05:59:00"));
    await open();
    expect(detail("Myśli").textContent).toBe("1 notatka");

    await advance(5 * 60_000);
    expect(detail("Myśli").textContent).toBe("1 notatka");

    let visibility: DocumentVisibilityState = "hidden";
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
    try {
      fireEvent(document, new Event("visibilitychange"));
      await advance(0);
      expect(detail("Myśli").textContent).toBe("1 notatka");

      visibility = "visible";
      fireEvent(document, new Event("visibilitychange"));
      await advance(0);
      expect(detail("Myśli").textContent).toBe("Wraca rano");
    } finally {
      delete (document as { visibilityState?: unknown }).visibilityState;
    }
  });
});

describe("landscape", () => {
  it.each([
    ["2025-03-05T21:59:00", "resting"],
    ["2025-03-05T22:00:00", "sleeping"],
    ["2025-03-05T04:59:00", "sleeping"],
    ["2025-03-05T05:00:00", "yawning"],
    ["2025-03-05T10:59:59", "yawning"],
    ["2025-03-05T11:00:00", "resting"],
  ])("at %s shows the %s view", async (moment, view) => {
    vi.setSystemTime(local(moment));
    await open();

    expect(landscape().getAttribute("src")).toMatch(new RegExp(`#${view}$`));
    expect(landscape().getAttribute("alt")).toBe("");
    expect(landscape().closest("[aria-hidden='true']")).not.toBeNull();
  });

  it.each([
    ["2025-03-05T21:59:10", "resting", "sleeping"],
    ["2025-03-06T04:59:10", "sleeping", "yawning"],
    ["2025-03-06T10:59:10", "yawning", "resting"],
  ])("opened at %s turns from %s to %s within 30 seconds of the hour", async (moment, before, after) => {
    vi.setSystemTime(local(moment));
    await open();
    expect(landscape().getAttribute("src")).toMatch(`#${before}`);

    await advance(50_000 - 1);
    expect(landscape().getAttribute("src")).toMatch(`#${before}`);

    await advance(30_000);
    expect(landscape().getAttribute("src")).toMatch(`#${after}`);
  });

  it("looks at the hour again when the window gains focus", async () => {
    vi.setSystemTime(local("2025-03-05T21:59:50"));
    await open();
    expect(landscape().getAttribute("src")).toMatch("#resting");

    vi.setSystemTime(local("2025-03-05T22:00:05"));
    fireEvent(window, new Event("focus"));
    await advance(0);
    expect(landscape().getAttribute("src")).toMatch("#sleeping");
  });
});
