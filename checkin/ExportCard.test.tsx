import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The desktop host's save dialog and file service are the outside; the user's choice is `chosen`.
const host = vi.hoisted(() => {
  const state = {
    chosen: "/home/ola/stillwren.csv" as string | null,
    writeError: null as string | null,
    held: null as Promise<void> | null,
    written: [] as { path: string; contents: string }[],
    dialogs: 0,
    invoke: async (command: string, args?: Record<string, unknown>): Promise<unknown> => {
      if (command === "dialog.save") {
        state.dialogs += 1;
        if (state.held) await state.held;
        return state.chosen;
      }
      if (command === "fs.write_text_file") {
        if (state.writeError) throw new Error(state.writeError);
        state.written.push(args as { path: string; contents: string });
        return null;
      }
      throw new Error(`unknown command ${command}`);
    },
  };
  (globalThis as { stillwrenHost?: unknown }).stillwrenHost = state;
  return state;
});

import { installTestJournal, openSqliteJournal, type SqliteJournal } from "../store/testing/sqliteJournal";

import "../store/testing/pageDom";
const { cleanup, fireEvent, render, screen, waitFor } = await import("@testing-library/preact");
const { ExportCard } = await import("./ExportCard");

const SAVED = "Zapisano plik CSV.";
const FAILED = "Nie udało się zapisać pliku.";
const HEADER_ONLY = "\uFEFFdata;nastrój (1-5);lęk (1-5);sen (h);lek doraźny;trening;spacer;notatka;własne tagi\r\n";

let journal: SqliteJournal;

beforeEach(() => {
  journal = openSqliteJournal();
  installTestJournal(journal);
  host.chosen = "/home/ola/stillwren.csv";
  host.writeError = null;
  host.held = null;
  host.written = [];
  host.dialogs = 0;
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  journal.close();
});

const button = () => screen.getByRole("button", { name: "Eksportuj CSV" }) as HTMLButtonElement;
const status = () => screen.queryByRole("status")?.textContent ?? null;

describe("export card", () => {
  it("is titled Eksport for the doctor and explains the file", () => {
    render(<ExportCard />);
    expect(screen.getByRole("heading", { name: "Eksport" })).toBeTruthy();
    expect(screen.getByText("dla lekarza")).toBeTruthy();
    expect(screen.getByText("Wszystkie wpisy w pliku CSV — otworzysz go w Excelu lub Arkuszach.")).toBeTruthy();
    expect(button().textContent).toBe("Eksportuj CSV");
    expect(status()).toBeNull();
  });

  it("says the file was saved once it is written", async () => {
    render(<ExportCard />);
    fireEvent.click(button());
    await waitFor(() => expect(status()).toBe(SAVED));
    expect(host.written).toEqual([{ path: "/home/ola/stillwren.csv", contents: HEADER_ONLY }]);
  });

  it("says nothing when the dialog is cancelled, and clears an earlier message on the press", async () => {
    render(<ExportCard />);
    fireEvent.click(button());
    await waitFor(() => expect(status()).toBe(SAVED));

    let release!: () => void;
    host.held = new Promise((resolve) => (release = resolve));
    host.chosen = null;
    fireEvent.click(button());
    expect(status()).toBeNull();
    release();
    await waitFor(() => expect(host.dialogs).toBe(2));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(status()).toBeNull();
    expect(host.written).toHaveLength(1);
  });

  it("says the file could not be saved when writing fails, and logs the error", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    host.writeError = "cannot write the file: Permission denied";
    render(<ExportCard />);
    fireEvent.click(button());
    await waitFor(() => expect(status()).toBe(FAILED));
    expect(error).toHaveBeenCalledTimes(1);
  });

  it("says the file could not be saved when the entries cannot be read, before any dialog", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    installTestJournal({
      persistent: true,
      select: async () => {
        throw new Error("database is locked");
      },
      execute: async () => {},
    });
    render(<ExportCard />);
    fireEvent.click(button());
    await waitFor(() => expect(status()).toBe(FAILED));
    expect(host.dialogs).toBe(0);
  });

  it("is disabled while an export runs: two quick presses start one export", async () => {
    let release!: () => void;
    host.held = new Promise((resolve) => (release = resolve));
    render(<ExportCard />);
    // Plain clicks, so that both land before the page redraws the button.
    button().click();
    button().click();
    await waitFor(() => expect(host.dialogs).toBe(1));
    await waitFor(() => expect(button().disabled).toBe(true));
    fireEvent.click(button());
    release();
    await waitFor(() => expect(status()).toBe(SAVED));
    expect(button().disabled).toBe(false);
    expect(host.dialogs).toBe(1);
    expect(host.written).toHaveLength(1);
  });

  it("is usable again after a failed export", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    host.writeError = "cannot write the file: Permission denied";
    render(<ExportCard />);
    fireEvent.click(button());
    await waitFor(() => expect(status()).toBe(FAILED));
    expect(button().disabled).toBe(false);
    host.writeError = null;
    fireEvent.click(button());
    await waitFor(() => expect(status()).toBe(SAVED));
    expect(host.dialogs).toBe(2);
  });
});
