import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { expectedCsv } from "../../tests/e2e/fixtures/seedExport.mjs";
import { catalogue, importStaging } from "../../store/catalogue";
import { recordingJournal } from "../../store/testing/recordingJournal";
import { installTestJournal, useTestJournal } from "../../store/testing/sqliteJournal";
import { plainEntryInput } from "../entries/testing/entryInput";
import { saveEntry } from "../entries";
import { MAX_FILE_BYTES } from "./csvImport";
import { fireEvent, render, screen, waitFor } from "../../store/testing/dom";

const { ExportCard } = await import("./ExportCard");

const BROKEN =
  "\uFEFFdata;nastrój (1-5);lęk (1-5);sen (h);lek doraźny;trening;spacer;notatka;własne tagi\r\n" +
  "2025-03-04;3;3;7;nie;nie;nie;;\r\n2025-03-05;3;3;7;nie;nie;nie;\r\n";

const journal = useTestJournal();

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.restoreAllMocks();
});

const rows = () => journal.raw.prepare("SELECT * FROM day_entries ORDER BY day").all();
const fileInput = () => screen.getByLabelText("Plik CSV do importu") as HTMLInputElement;
const importButton = () => screen.getByRole("button", { name: "Importuj CSV" }) as HTMLButtonElement;
// The import's own line: the export's stands above it all the time.
const status = () => document.querySelector(".csv-import [role=status]")?.textContent ?? null;
const confirmation = () => screen.queryByRole("group", { name: "Import CSV" });

/** The user picks a file in the chooser that the button opens. */
function choose(bytes: Uint8Array | Buffer | string, name = "stillwren-2025-03-10.csv") {
  const file = new File([typeof bytes === "string" ? bytes : new Uint8Array(bytes)], name, { type: "text/csv" });
  const input = fileInput();
  const opened = vi.spyOn(input, "click").mockImplementation(() => {});
  opened.mockClear();
  fireEvent.click(importButton());
  expect(opened).toHaveBeenCalledTimes(1);
  Object.defineProperty(input, "files", { value: [file], configurable: true });
  fireEvent.change(input);
}

describe("import on the export card", () => {
  it("shows the counts first, writes nothing until Importuj, then says how many it added", async () => {
    const imported = vi.fn();
    render(<ExportCard onImported={imported} />);
    choose(expectedCsv);
    await waitFor(() => expect(confirmation()).toBeTruthy());
    expect(confirmation()!.textContent).toContain("Do dodania: 8, pominięte: 0");
    expect(rows()).toEqual([]);
    expect(importButton().disabled).toBe(true);

    fireEvent.click(screen.getByRole("button", { name: "Importuj" }));
    await waitFor(() => expect(status()).toBe("Zaimportowano 8 wpisów."));
    expect(confirmation()).toBeNull();
    expect(rows()).toHaveLength(8);
    expect(imported).toHaveBeenCalledTimes(1);
    expect(importButton().disabled).toBe(false);
  });

  it("Anuluj closes the counts and writes nothing; the same file can be chosen again", async () => {
    render(<ExportCard />);
    choose(expectedCsv);
    await waitFor(() => expect(confirmation()).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "Anuluj" }));
    expect(confirmation()).toBeNull();
    expect(status()).toBeNull();
    expect(rows()).toEqual([]);

    choose(expectedCsv);
    await waitFor(() => expect(confirmation()).toBeTruthy());
    expect(rows()).toEqual([]);
  });

  it("over an existing journal counts the skipped days and the ones already the same", async () => {
    await saveEntry("2025-03-01", { ...plainEntryInput, note: "moje" });
    await saveEntry("2025-03-02", {
      ...plainEntryInput,
      sleepHours: 6.5,
      workout: true,
      walk: true,
      customTags: ["joga"],
      note: "Spacer z psem, potem herbata",
    });
    render(<ExportCard />);
    choose(expectedCsv);
    await waitFor(() => expect(confirmation()).toBeTruthy());
    expect(screen.getByText("Do dodania: 6, pominięte: 1")).toBeTruthy();
    expect(screen.getByText("Takie same wpisy są już w dzienniku: 1.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Importuj" }));
    await waitFor(() => expect(status()).toBe("Zaimportowano 6 wpisów."));
    expect(rows()).toHaveLength(8);
  });

  it("with nothing to add, Importuj cannot be pressed", async () => {
    render(<ExportCard />);
    choose(expectedCsv);
    await waitFor(() => expect(confirmation()).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "Importuj" }));
    await waitFor(() => expect(status()).toBe("Zaimportowano 8 wpisów."));

    choose(expectedCsv);
    await waitFor(() => expect(confirmation()).toBeTruthy());
    expect(
      screen.getByText("Nic do dodania: każdy dzień z pliku ma już taki sam wpis w dzienniku (dni: 8)."),
    ).toBeTruthy();
    // One sentence: the count of the same entries is not said twice.
    expect(confirmation()!.querySelectorAll("p")).toHaveLength(1);
    expect((screen.getByRole("button", { name: "Importuj" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    ["a malformed line", BROKEN, "Nie zaimportowano pliku. Wiersz 3: oczekiwano 9 pól rozdzielonych „;”, a jest 8."],
    [
      "bytes that are not UTF-8",
      new Uint8Array([0xef, 0xbb, 0xbf, 0x6c, 0xea, 0x6b]),
      "Nie zaimportowano pliku. Plik nie jest zapisany w kodowaniu UTF-8.",
    ],
    ["an empty file", "", "Nie zaimportowano pliku. Plik jest pusty."],
  ])("refuses %s with the reason, asks nothing and writes nothing", async (_, bytes, message) => {
    render(<ExportCard />);
    choose(bytes);
    await waitFor(() => expect(status()).toBe(message));
    expect(confirmation()).toBeNull();
    expect(rows()).toEqual([]);
  });

  it("refuses a file over the size limit before reading it, with the limit", async () => {
    const recorded = recordingJournal(journal);
    installTestJournal(recorded);
    render(<ExportCard />);
    const huge = new Uint8Array(MAX_FILE_BYTES + 1);
    huge.set(expectedCsv);
    const read = vi.spyOn(File.prototype, "arrayBuffer");
    choose(huge);
    await waitFor(() => expect(status()).toBe("Nie zaimportowano pliku. Plik jest za duży (ponad 32 MB)."));
    expect(read).not.toHaveBeenCalled();
    expect(confirmation()).toBeNull();
    expect(recorded.calls).toEqual([]);

    // A file of exactly the limit is read.
    const limit = new Uint8Array(MAX_FILE_BYTES).fill(0x20);
    limit.set(expectedCsv);
    choose(limit);
    await waitFor(() => expect(status()).toMatch(/^Nie zaimportowano pliku\. Wiersz \d+: /));
  });

  it("a failed write says so and leaves the journal as it was", async () => {
    await saveEntry("2025-03-20", plainEntryInput);
    const before = rows();
    const recorded = recordingJournal(journal);
    installTestJournal(recorded);
    recorded.failNext(importStaging.store);
    const imported = vi.fn();
    render(<ExportCard onImported={imported} />);
    choose(expectedCsv);
    await waitFor(() => expect(confirmation()).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "Importuj" }));
    await waitFor(() => expect(status()).toBe("Nie udało się zaimportować wpisów. Dziennik jest bez zmian."));
    expect(rows()).toEqual(before);
    expect(imported).not.toHaveBeenCalled();
  });

  it("a journal that cannot be read shows no counts", async () => {
    const recorded = recordingJournal(journal);
    installTestJournal(recorded);
    recorded.failNext((call) => call.sql === catalogue.entriesRange);
    render(<ExportCard />);
    choose(expectedCsv);
    await waitFor(() => expect(status()).toBe("Nie udało się odczytać dziennika. Nic nie zaimportowano."));
    expect(confirmation()).toBeNull();
    expect(recorded.writes()).toEqual([]);
  });

  it("two quick presses of Importuj import once", async () => {
    render(<ExportCard />);
    choose(expectedCsv);
    await waitFor(() => expect(confirmation()).toBeTruthy());
    const confirm = screen.getByRole("button", { name: "Importuj" });
    // Plain clicks, so that both land before the page redraws.
    confirm.click();
    confirm.click();
    await waitFor(() => expect(status()).toBe("Zaimportowano 8 wpisów."));
    expect(rows()).toHaveLength(8);
  });
});
