// @vitest-environment happy-dom
import { act, cleanup, render, screen, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { JournalDb } from "../store/journalDb";

const openJournal = vi.fn<() => Promise<JournalDb>>();
vi.mock("../store/journal", () => ({ openJournal: () => openJournal() }));

const { StorageNotice } = await import("./StorageNotice");

const OTHER_TAB =
  "stillwren jest otwarte w innej karcie. Zamknij ją, żeby zapisywać tutaj — inaczej zmiany z tej karty nie zostaną zachowane.";
const UNSUPPORTED =
  "Ta przeglądarka nie pozwala zapisywać danych na stałe (np. tryb prywatny). Możesz się rozejrzeć, ale wpisy znikną po zamknięciu.";

const LEFT_BEHIND =
  "Druga karta została zamknięta i od teraz zmiany z tej karty są zachowywane. Części zmian zrobionych tu wcześniej nie udało się przenieść, bo dziennik miał już w tym miejscu inne dane (np. wpis z tego samego dnia).";

function handle(persistent: boolean, notice?: JournalDb["notice"]): JournalDb {
  return { persistent, ...(notice ? { notice } : {}), select: async () => [], execute: async () => {} };
}

afterEach(() => {
  cleanup();
  openJournal.mockReset();
});

describe("StorageNotice", () => {
  it("shows nothing for a persistent journal", async () => {
    let opened!: () => void;
    const done = new Promise<void>((resolve) => (opened = resolve));
    openJournal.mockImplementation(async () => {
      opened();
      return handle(true);
    });
    const { container } = render(<StorageNotice />);
    await done;
    await Promise.resolve();
    expect(container.textContent).toBe("");
    expect(openJournal).toHaveBeenCalledTimes(1);
  });

  it("names the other tab when the journal is held elsewhere", async () => {
    openJournal.mockResolvedValue(handle(false, "other-tab"));
    render(<StorageNotice />);
    expect((await screen.findByRole("status")).textContent).toBe(OTHER_TAB);
  });

  it("says the storage is unsupported when the handle says so, gives no reason, or cannot be opened", async () => {
    for (const outcome of [
      () => Promise.resolve(handle(false, "unsupported")),
      () => Promise.resolve(handle(false)),
      () => Promise.reject(new Error("Nie udało się uruchomić bazy dziennika.")),
    ]) {
      openJournal.mockImplementation(outcome);
      render(<StorageNotice />);
      expect((await screen.findByRole("status")).textContent).toBe(UNSUPPORTED);
      cleanup();
    }
  });

  it("goes away when the tab takes over the stored journal, and says so when some changes stayed behind", async () => {
    for (const leftBehind of [0, 2]) {
      const state = { persistent: false, notice: "other-tab" as const, leftBehind: 0 };
      const listeners = new Set<() => void>();
      const db: JournalDb = {
        get persistent() {
          return state.persistent;
        },
        get notice() {
          return state.persistent ? undefined : state.notice;
        },
        get leftBehind() {
          return state.leftBehind;
        },
        onChange(listener) {
          listeners.add(listener);
          return () => listeners.delete(listener);
        },
        select: async () => [],
        execute: async () => {},
      };
      openJournal.mockResolvedValue(db);
      const { container, unmount } = render(<StorageNotice />);
      expect((await screen.findByRole("status")).textContent).toBe(OTHER_TAB);

      state.persistent = true;
      state.leftBehind = leftBehind;
      act(() => listeners.forEach((listener) => listener()));
      expect(container.textContent).toBe(leftBehind ? LEFT_BEHIND : "");
      unmount();
      await waitFor(() => expect(listeners.size).toBe(0));
    }
  });

  it("decides once while it stays shown", async () => {
    openJournal.mockResolvedValue(handle(false, "other-tab"));
    const { rerender } = render(<StorageNotice />);
    await screen.findByRole("status");
    rerender(<StorageNotice />);
    rerender(<StorageNotice />);
    expect(openJournal).toHaveBeenCalledTimes(1);
  });
});
