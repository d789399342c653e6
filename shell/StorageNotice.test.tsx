// @vitest-environment happy-dom
import { cleanup, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { JournalDb } from "../store/journalDb";

const openJournal = vi.fn<() => Promise<JournalDb>>();
vi.mock("../store/journal", () => ({ openJournal: () => openJournal() }));

const { StorageNotice } = await import("./StorageNotice");

const OTHER_TAB =
  "stillwren jest otwarte w innej karcie. Zamknij ją, żeby zapisywać tutaj — inaczej zmiany z tej karty nie zostaną zachowane.";
const UNSUPPORTED =
  "Ta przeglądarka nie pozwala zapisywać danych na stałe (np. tryb prywatny). Możesz się rozejrzeć, ale wpisy znikną po zamknięciu.";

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

  it("decides once while it stays shown", async () => {
    openJournal.mockResolvedValue(handle(false, "other-tab"));
    const { rerender } = render(<StorageNotice />);
    await screen.findByRole("status");
    rerender(<StorageNotice />);
    rerender(<StorageNotice />);
    expect(openJournal).toHaveBeenCalledTimes(1);
  });
});
