// @vitest-environment happy-dom
import { act, fireEvent, render, screen } from "../store/testing/dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { JournalDb } from "../store/journalDb";
import { fakeDevice, fakeJournalStorage, leaveDevice, useDevice } from "../store/testing/fakeDevice";

const openJournal = vi.fn<() => Promise<JournalDb>>();
vi.mock("../store/journal", () => ({ openJournal: () => openJournal() }));
// The screens load their own data; here only the shell's own work is looked at.
vi.mock("../checkin/today", async (original) => ({
  ...(await original<typeof import("../checkin/today")>()),
  TodayScreen: () => <h1>Dziś</h1>,
}));
vi.mock("../thoughts", () => ({ ThoughtsScreen: () => <h1>Myśli</h1> }));
vi.mock("./start/StartScreen", () => ({ StartScreen: () => <h1>stillwren</h1> }));
const startScheduler = vi.fn(() => () => {});
vi.mock("../messages", () => ({ MessagesScreen: () => <h1>Wiadomości</h1>, startScheduler: () => startScheduler() }));

const { Shell } = await import("./Shell");

const inMemory: JournalDb = { persistent: false, select: async () => [], execute: async () => 0 };

async function goTo(hash: string) {
  await act(async () => {
    location.hash = hash;
    window.dispatchEvent(new HashChangeEvent("hashchange"));
  });
}

const main = () => document.querySelector("main")!;

beforeEach(() => {
  history.replaceState(null, "", "/");
  openJournal.mockResolvedValue(inMemory);
  useDevice(fakeDevice({ journalStorage: fakeJournalStorage("browser", { notice: "other-tab" }) }));
});

afterEach(() => {
  openJournal.mockReset();
  leaveDevice();
});

describe("Shell", () => {
  it("shows the start view without navigation for no fragment", () => {
    render(<Shell owner={null} />);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("stillwren");
    expect(screen.queryAllByRole("navigation", { name: "Nawigacja" })).toHaveLength(0);
    expect(main().classList.contains("start-viewport")).toBe(true);
    expect(openJournal).not.toHaveBeenCalled();
  });

  it("shows an area with both bars, the back link and the notice; the current tab is marked", async () => {
    location.hash = "#mysli";
    render(<Shell owner={null} />);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Myśli");
    const bars = screen.getAllByRole("navigation", { name: "Nawigacja" });
    expect(bars).toHaveLength(2);
    for (const bar of bars) {
      expect(bar.querySelector('[aria-current="page"]')?.textContent).toBe("Myśli");
      expect([...bar.querySelectorAll("button")].map((button) => button.textContent)).toEqual([
        "Dziś",
        "Myśli",
        "Wiadomości",
        "Orvelle",
      ]);
    }
    const back = screen.getByRole("link", { name: "Ekran startowy" });
    expect(back.getAttribute("href")).toBe("#start");
    expect(main().classList.contains("start-viewport")).toBe(false);
    expect(await screen.findByRole("status")).toBeTruthy();
  });

  it("does not scroll or focus on its first draw", () => {
    location.hash = "#wiadomosci";
    render(<Shell owner={null} />);
    expect(document.activeElement).not.toBe(main());
  });

  it("on every fragment change draws the new place, scrolls the main region to the top and focuses it", async () => {
    location.hash = "#mysli";
    render(<Shell owner={null} />);
    main().scrollTop = 300;
    await goTo("#wiadomosci");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Wiadomości");
    expect(main().scrollTop).toBe(0);
    expect(document.activeElement).toBe(main());

    main().scrollTop = 200;
    (document.activeElement as HTMLElement).blur();
    await goTo("#start");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("stillwren");
    expect(screen.queryAllByRole("navigation", { name: "Nawigacja" })).toHaveLength(0);
    expect(main().scrollTop).toBe(0);
    expect(document.activeElement).toBe(main());

    await goTo("#dzis");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Dziś");
  });

  it("navigates from either bar by setting the fragment", async () => {
    location.hash = "#dzis";
    render(<Shell owner={null} />);
    const [side, bottom] = screen.getAllByRole("navigation", { name: "Nawigacja" });
    fireEvent.click(side.querySelectorAll("button")[3]);
    expect(location.hash).toBe("#orvelle");
    fireEvent.click(bottom.querySelectorAll("button")[1]);
    expect(location.hash).toBe("#mysli");
  });

  it("decides the notice once per appearance: kept across areas, decided again after the start screen", async () => {
    location.hash = "#dzis";
    render(<Shell owner={null} />);
    await screen.findByRole("status");
    await goTo("#mysli");
    await goTo("#orvelle");
    expect(screen.getByRole("status")).toBeTruthy();
    expect(openJournal).toHaveBeenCalledTimes(1);

    await goTo("#start");
    expect(screen.queryByRole("status")).toBeNull();
    await goTo("#wiadomosci");
    await screen.findByRole("status");
    expect(openJournal).toHaveBeenCalledTimes(2);
  });

  it("shows the orvelle screen on its fragment, with the shell's orvelle state", () => {
    location.hash = "#orvelle";
    render(<Shell owner={null} />);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Orvelle");
    // The local journal has no orvelle data, and this build has no account: the screen says so and offers no sync.
    expect(screen.getByText(/^Statystyki dodatku Orvelle wymagają konta/)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Synchronizuj" })).toBeNull();
  });

  it("starts the scheduler once when first shown, not again on each place", async () => {
    startScheduler.mockClear();
    render(<Shell owner={null} />);
    await goTo("#mysli");
    await goTo("#wiadomosci");
    await goTo("#start");
    expect(startScheduler).toHaveBeenCalledTimes(1);
  });
});
