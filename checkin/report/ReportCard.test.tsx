import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

// The desktop host's save dialog and printing are the outside; each print records the page's
// print-only region as it stood when the host printed it.
const host = await vi.hoisted(async () => {
  const { fakeHost, hostThePage } = await import("../../store/testing/fakeHost");
  return hostThePage(fakeHost({ "dialog.save": () => "/home/ola/raport.pdf", "print.pdf": () => null }));
});

import { plainEntryInput } from "../entries/testing/entryInput";
import { useTestJournal } from "../../store/testing/sqliteJournal";
import { fakeDevice, leaveDevice, useDevice } from "../../store/testing/fakeDevice";
import { fireEvent, render, screen, waitFor } from "../../store/testing/dom";
const { ReportCard } = await import("./ReportCard");
const { saveEntry } = await import("../entries");
const { END_BEFORE_START, NO_ENTRIES } = await import("./period");

const today = "2025-03-31";
let printed: string[] = [];

useTestJournal();

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date("2025-03-31T08:00:00.000Z"));
  host.reset();
  printed = [];
  host.answers["print.pdf"] = () => {
    printed.push(document.getElementById("report-print")?.textContent ?? "");
    return null;
  };
  await saveEntry("2025-03-10", { ...plainEntryInput, mood: 4, anxiety: 2, sleepHours: 7.5, note: "Spacer z psem" });
  await saveEntry("2025-03-30", { ...plainEntryInput, mood: 2, anxiety: 4, sleepHours: 6, customTags: ["Rower"] });
  vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  leaveDevice();
});

const button = (name: string) => screen.getByRole("button", { name });
const status = () => screen.queryByRole("status")?.textContent ?? null;

describe("the doctor's report in the desktop window", () => {
  it("saves the last 30 days as a PDF through the save dialog's one grant", async () => {
    render(<ReportCard today={today} />);
    expect((screen.getByLabelText("Ostatnie 30 dni") as HTMLInputElement).checked).toBe(true);
    fireEvent.click(button("Zapisz jako PDF"));
    await waitFor(() => expect(status()).toBe("Zapisano plik PDF."));
    expect(host.argsOf("dialog.save")).toEqual([
      {
        options: {
          title: "Zapisz raport dla lekarza",
          defaultPath: "stillwren-raport-2025-03-02_2025-03-31.pdf",
          filters: [{ name: "Dokument PDF", extensions: ["pdf"] }],
        },
      },
    ]);
    expect(host.argsOf("print.pdf")).toEqual([{ path: "/home/ola/raport.pdf" }]);
    expect(printed).toHaveLength(1);
    const page = printed[0];
    for (const words of [
      "Raport dla lekarza",
      "Okres: 2 marca 2025 – 31 marca 2025 (30 dni, wpisy w 2)",
      "Sporządzono: 31 marca 2025",
      // days, mean, lowest, highest, median
      "Nastrój (1–5)23,0243",
      "Lęk (1–5)23,0243",
      "Sen (h)26,8 h6 h7,5 h6,75 h",
      "Lek doraźny: 0 dni",
      "Rower: 1 dzień",
    ])
      expect(page).toContain(words);
    expect(page).not.toContain("Spacer z psem");
  });

  it.each([
    [false, false],
    [true, true],
  ])("with notes asked for: %s, carries the day notes: %s", async (asked, carried) => {
    render(<ReportCard today={today} />);
    if (asked) fireEvent.click(screen.getByLabelText("Dołącz notatki"));
    fireEvent.click(button("Zapisz jako PDF"));
    await waitFor(() => expect(printed).toHaveLength(1));
    expect(printed[0].includes("Spacer z psem")).toBe(carried);
  });

  it("writes nothing when the save dialog is cancelled", async () => {
    host.answers["dialog.save"] = () => null;
    render(<ReportCard today={today} />);
    fireEvent.click(button("Zapisz jako PDF"));
    await waitFor(() => expect(host.argsOf("dialog.save")).toHaveLength(1));
    await waitFor(() => expect((button("Zapisz jako PDF") as HTMLButtonElement).disabled).toBe(false));
    expect(host.argsOf("print.pdf")).toEqual([]);
    expect(status()).toBeNull();
  });

  it("says so when the host cannot print", async () => {
    host.answers["print.pdf"] = () => {
      throw new Error("printing failed");
    };
    render(<ReportCard today={today} />);
    fireEvent.click(button("Zapisz jako PDF"));
    await waitFor(() => expect(status()).toBe("Nie udało się zapisać pliku."));
  });

  it.each([
    ["the end before the start", "2025-03-10", "2025-03-09", END_BEFORE_START],
    ["a range without an entry", "2025-03-11", "2025-03-29", NO_ENTRIES],
    ["no end", "2025-03-11", "", "Podaj obie daty: początek i koniec okresu."],
  ])("refuses %s and asks for no file", async (_name, from, to, message) => {
    render(<ReportCard today={today} />);
    fireEvent.click(screen.getByLabelText("Od … do …"));
    fireEvent.input(screen.getByLabelText("Od"), { target: { value: from } });
    fireEvent.input(screen.getByLabelText("Do"), { target: { value: to } });
    fireEvent.click(button("Zapisz jako PDF"));
    await waitFor(() => expect(status()).toBe(message));
    expect(host.argsOf("dialog.save")).toEqual([]);
    expect(document.getElementById("report-print")).toBeNull();
  });

  it("prints a range through the host's print dialog", async () => {
    host.answers["print.dialog"] = () => {
      printed.push(document.getElementById("report-print")?.textContent ?? "");
      return null;
    };
    render(<ReportCard today={today} />);
    fireEvent.click(screen.getByLabelText("Od … do …"));
    fireEvent.input(screen.getByLabelText("Od"), { target: { value: "2025-03-10" } });
    fireEvent.input(screen.getByLabelText("Do"), { target: { value: "2025-03-10" } });
    fireEvent.click(button("Drukuj…"));
    await waitFor(() => expect(printed).toHaveLength(1));
    expect(printed[0]).toContain("Okres: 10 marca 2025 – 10 marca 2025 (1 dzień, wpisy w 1)");
    expect(host.argsOf("print.pdf")).toEqual([]);
  });
});

describe("the doctor's report where the device saves no PDF itself", () => {
  it("offers only printing, with the report in place as the print dialog opens", async () => {
    const seen: string[] = [];
    useDevice(
      fakeDevice({
        printing: {
          savesPdf: false,
          savePdf: () => Promise.reject(new Error("not here")),
          print: async () => {
            seen.push(document.getElementById("report-print")?.textContent ?? "");
          },
        },
      }),
    );
    render(<ReportCard today={today} />);
    expect(screen.queryByRole("button", { name: "Zapisz jako PDF" })).toBeNull();
    fireEvent.click(button("Drukuj…"));
    await waitFor(() => expect(seen).toHaveLength(1));
    expect(seen[0]).toContain("Raport dla lekarza");
    expect(status()).toBeNull();
  });
});
