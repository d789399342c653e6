import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The desktop host's save dialog and file service are the outside; the user picks CHOSEN.
const host = await vi.hoisted(async () => {
  const { fakeHost, hostThePage } = await import("../../store/testing/fakeHost");
  return hostThePage(fakeHost({ "dialog.save": () => "/home/ola/stillwren.csv", "fs.write_text_file": () => null }));
});

import { installTestJournal, useTestJournal } from "../../store/testing/sqliteJournal";

import { fireEvent, render, screen, waitFor } from "../../store/testing/dom";
const { ExportCard } = await import("./ExportCard");

const SAVED = "Zapisano plik CSV.";
const FAILED = "Nie udało się zapisać pliku.";
const HEADER_ONLY = "\uFEFFdata;nastrój (1-5);lęk (1-5);sen (h);lek doraźny;trening;spacer;notatka;własne tagi\r\n";

useTestJournal();

beforeEach(() => {
  host.reset();
});

afterEach(() => {
  vi.restoreAllMocks();
});

const button = () => screen.getByRole("button", { name: "Eksportuj CSV" }) as HTMLButtonElement;
// The line is always there; empty, it says nothing.
const status = () => screen.queryByRole("status")?.textContent || null;
const dialogs = () => host.argsOf("dialog.save").length;
const written = () => host.argsOf("fs.write_text_file");
const writesFail = (failing: boolean) => {
  host.answers["fs.write_text_file"] = () => {
    if (failing) throw new Error("cannot write the file: Permission denied");
    return null;
  };
};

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
    expect(written()).toEqual([{ path: "/home/ola/stillwren.csv", contents: HEADER_ONLY }]);
    // The export's own dialog, filtered to CSV files.
    expect(host.argsOf("dialog.save")).toMatchObject([
      { options: { title: "Zapisz plik CSV", filters: [{ name: "Plik CSV", extensions: ["csv"] }] } },
    ]);
  });

  it("says nothing when the dialog is cancelled, and clears an earlier message on the press", async () => {
    render(<ExportCard />);
    fireEvent.click(button());
    await waitFor(() => expect(status()).toBe(SAVED));

    const release = host.hold("dialog.save");
    host.answers["dialog.save"] = () => null;
    fireEvent.click(button());
    expect(status()).toBeNull();
    release();
    await waitFor(() => expect(dialogs()).toBe(2));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(status()).toBeNull();
    expect(written()).toHaveLength(1);
  });

  it("says the file could not be saved when writing fails, and logs the error", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    writesFail(true);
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
      execute: async () => 0,
    });
    render(<ExportCard />);
    fireEvent.click(button());
    await waitFor(() => expect(status()).toBe(FAILED));
    expect(dialogs()).toBe(0);
  });

  it("is disabled while an export runs: two quick presses start one export", async () => {
    const release = host.hold("dialog.save");
    render(<ExportCard />);
    // Plain clicks, so that both land before the page redraws the button.
    button().click();
    button().click();
    await waitFor(() => expect(dialogs()).toBe(1));
    await waitFor(() => expect(button().disabled).toBe(true));
    fireEvent.click(button());
    release();
    await waitFor(() => expect(status()).toBe(SAVED));
    expect(button().disabled).toBe(false);
    expect(dialogs()).toBe(1);
    expect(written()).toHaveLength(1);
  });

  it("is usable again after a failed export", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    writesFail(true);
    render(<ExportCard />);
    fireEvent.click(button());
    await waitFor(() => expect(status()).toBe(FAILED));
    expect(button().disabled).toBe(false);
    writesFail(false);
    fireEvent.click(button());
    await waitFor(() => expect(status()).toBe(SAVED));
    expect(dialogs()).toBe(2);
  });
});
