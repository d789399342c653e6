import { afterEach, describe, expect, it, vi } from "vitest";
import { expectedCsv, seedExportFixture } from "../../tests/e2e/fixtures/seedExport.mjs";
import { installTestJournal, type SqliteJournal, useTestJournal } from "../../store/testing/sqliteJournal";
import { csvField, entriesToCsv, exportEntriesCsv } from "./csv";
import { type DayEntry, type DayEntryInput, readAllEntries, saveEntry } from "../entries";
import { dayEntry } from "../entries/testing/entryInput";
import { fakeHost, leaveHost, pageIn } from "../../store/testing/fakeHost";
import "../../store/testing/pageDom";

const expectedFile = expectedCsv;

const HEADER = "data;nastrój (1-5);lęk (1-5);sen (h);lek doraźny;trening;spacer;notatka;własne tagi\r\n";
const bytes = (text: string) => Buffer.from(new TextEncoder().encode(text));

const journal = useTestJournal();

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
  leaveHost();
});

/** The export fixture's journal, seeded as the end-to-end suites seed it. */
function seedFixture(save: (day: string, input: DayEntryInput) => Promise<unknown>, db: SqliteJournal) {
  return seedExportFixture({ saveEntry: save, execute: (sql, params) => db.execute(sql, params) });
}

const entry = (fields: Partial<DayEntry>): DayEntry =>
  dayEntry(fields.day ?? "2025-03-04", { sleepHours: 7, ...fields });

describe("csvField", () => {
  it.each([
    ["zwykły tekst", "zwykły tekst"],
    ["", ""],
    ["a, b", "a, b"],
    ["a;b", '"a;b"'],
    ['powiedz "tak"', '"powiedz ""tak"""'],
    ['"', '""""'],
    ["a\nb", '"a\nb"'],
    ["a\rb", '"a\rb"'],
    ["a\r\nb", '"a\r\nb"'],
    ["tab\there", "tab\there"],
    [" spacje ", " spacje "],
  ])("%j is written as %j", (value, written) => {
    expect(csvField(value)).toBe(written);
  });

  // A spreadsheet runs these as formulas; the apostrophe inside the quotes makes them text.
  it.each([
    ["=1+1", `"'=1+1"`],
    ['=HYPERLINK("http://x";"y")', `"'=HYPERLINK(""http://x"";""y"")"`],
    ["+48 600 100 200", `"'+48 600 100 200"`],
    ["-2 godziny snu", `"'-2 godziny snu"`],
    ["@SUM(A1)", `"'@SUM(A1)"`],
    ["\tukryte", `"'\tukryte"`],
    ["\rpowrót", `"'\rpowrót"`],
    ["=", `"'="`],
    // Only the first character counts; inside a cell these are plain text.
    ["1+1=2", "1+1=2"],
    ["e-mail @ dom", "e-mail @ dom"],
    [" =spacja", " =spacja"],
    ["'cytat", "'cytat"],
    // Apostrophes before a formula start get one more, so the import can always take one off.
    ["'=1+1", `"''=1+1"`],
    ["''-2;x", `"'''-2;x"`],
  ])("%j, which a spreadsheet would run, is written as %j", (value, written) => {
    expect(csvField(value)).toBe(written);
  });
});

describe("entriesToCsv", () => {
  it("without entries: the byte order mark and the header line with its CR LF", () => {
    const text = entriesToCsv([]);
    expect(bytes(text)).toEqual(Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(HEADER, "utf8")]));
  });

  it("writes every live entry, oldest day first, byte for byte as the fixture", async () => {
    await seedFixture(saveEntry, journal);
    const text = entriesToCsv(await readAllEntries());
    expect(bytes(text).equals(expectedFile)).toBe(true);
    expect(text).not.toContain("usunięty");
  });

  it.each([
    [7, "7"],
    [6.5, "6,5"],
    [7.25, "7,25"],
    [0, "0"],
    [24, "24"],
    [0.1, "0,1"],
    // More decimals than a number formatter keeps by default.
    [7.1234, "7,1234"],
  ])("sleep %d is written as %s", (sleepHours, written) => {
    const line = entriesToCsv([entry({ sleepHours })]).split("\r\n")[1];
    expect(line.split(";")[3]).toBe(written);
  });

  it("leaves an empty field between two separators when there is no sleep value", () => {
    expect(entriesToCsv([entry({ sleepHours: null })]).split("\r\n")[1]).toBe("2025-03-04;3;3;;nie;nie;nie;;");
  });

  it("writes tak and nie for the fixed activities in their column order", () => {
    const line = entriesToCsv([entry({ rescueMed: true, workout: false, walk: true })]).split("\r\n")[1];
    expect(line.split(";").slice(4, 7)).toEqual(["tak", "nie", "tak"]);
  });

  it("quotes the whole tags field when a tag name holds a separator", () => {
    const line = entriesToCsv([entry({ customTags: ["joga", "x;y"] })]).split("\r\n")[1];
    expect(line.endsWith(';"joga, x;y"')).toBe(true);
  });

  it("neutralises a note and a tags field that begin like a formula, and leaves the other fields as they were", () => {
    const lines = entriesToCsv([
      entry({ note: "=cmd|' /C calc'!A0", customTags: ["@joga", "spacer"] }),
      entry({ day: "2025-03-05", note: "-", customTags: ["+1"] }),
    ]).split("\r\n");
    expect(lines[1]).toBe(`2025-03-04;3;3;7;nie;nie;nie;"'=cmd|' /C calc'!A0";"'@joga, spacer"`);
    expect(lines[2]).toBe(`2025-03-05;3;3;7;nie;nie;nie;"'-";"'+1"`);
  });

  it("ends every line with CR LF, the last one included", () => {
    const text = entriesToCsv([entry({}), entry({ day: "2025-03-05" })]);
    expect(text.endsWith("\r\n")).toBe(true);
    expect(text.split("\r\n")).toHaveLength(4);
    expect(text.replaceAll("\r\n", "")).not.toMatch(/[\r\n]/);
  });
});

describe("in a plain browser", () => {
  type Handed = { name: string; href: string; attached: boolean; hidden: boolean };

  function watchDownloads() {
    const handed: Handed[] = [];
    const blobs = new Map<string, Blob>();
    const create = vi.spyOn(URL, "createObjectURL");
    create.mockImplementation((blob) => {
      const url = `blob:test/${blobs.size}`;
      blobs.set(url, blob as Blob);
      return url;
    });
    const revoke = vi.spyOn(URL, "revokeObjectURL").mockImplementation(() => {});
    // The browser's download itself is the outside: the click is only recorded.
    vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
      handed.push({ name: this.download, href: this.href, attached: this.isConnected, hidden: this.hidden === true });
    });
    return { handed, blobs, revoke };
  }

  it("hands the export over as a download named after today, with the file's bytes", async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2025, 2, 10, 23, 59, 30));
    await seedFixture(saveEntry, journal);
    const downloads = watchDownloads();

    expect(await exportEntriesCsv()).toBe(true);

    expect(downloads.handed).toEqual([
      { name: "stillwren-2025-03-10.csv", href: "blob:test/0", attached: true, hidden: true },
    ]);
    expect(document.querySelectorAll("a").length).toBe(0);
    const blob = downloads.blobs.get("blob:test/0")!;
    expect(blob.type).toBe("text/csv;charset=utf-8");
    expect(Buffer.from(await blob.arrayBuffer()).equals(expectedFile)).toBe(true);

    await vi.advanceTimersByTimeAsync(999);
    expect(downloads.revoke).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(downloads.revoke).toHaveBeenCalledWith("blob:test/0");
  });

  it("two exports on the same day suggest the same file name", async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2025, 2, 10, 0, 0, 0));
    const downloads = watchDownloads();
    await exportEntriesCsv();
    vi.setSystemTime(new Date(2025, 2, 10, 23, 59, 59));
    await exportEntriesCsv();
    expect(downloads.handed.map((d) => d.name)).toEqual(["stillwren-2025-03-10.csv", "stillwren-2025-03-10.csv"]);
  });

  it("lets a journal failure reach the caller and hands nothing over", async () => {
    const downloads = watchDownloads();
    installTestJournal({
      persistent: true,
      select: async () => {
        throw new Error("database disk image is malformed");
      },
      execute: async () => 0,
    });
    await expect(exportEntriesCsv()).rejects.toThrow("database disk image is malformed");
    expect(downloads.handed).toEqual([]);
  });
});

describe("inside the desktop host", () => {
  // The host's save dialog and file service are the outside; `choose` is what the user picks.
  async function hosted(choose: string | null, failures: Record<string, string> = {}) {
    const host = fakeHost({ "dialog.save": () => choose, "fs.write_text_file": () => null });
    for (const [command, message] of Object.entries(failures)) {
      host.answers[command] = () => {
        throw new Error(message);
      };
    }
    // The bridge is read when its module loads and the device chosen on first use, as in the real page.
    pageIn(host);
    const handle = await import("../../store/journal");
    const entries = await import("../entries");
    const csv = await import("./csv");
    handle.useLocalJournalForTests(async () => journal);
    handle.fixJournalOwner(null);
    return { calls: host.calls, answers: host.answers, csv, saveEntry: entries.saveEntry };
  }

  it("asks where to save in the export's own dialog with a CSV filter, then writes the file's text there", async () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(2025, 2, 10, 9, 0));
    const host = await hosted("/home/ola/Dokumenty/dla lekarza.csv");
    await seedFixture(host.saveEntry, journal);

    expect(await host.csv.exportEntriesCsv()).toBe(true);
    expect(host.calls).toEqual([
      {
        command: "dialog.save",
        args: {
          options: {
            title: "Zapisz plik CSV",
            defaultPath: "stillwren-2025-03-10.csv",
            filters: [{ name: "Plik CSV", extensions: ["csv"] }],
          },
        },
      },
      {
        command: "fs.write_text_file",
        args: { path: "/home/ola/Dokumenty/dla lekarza.csv", contents: expectedFile.toString("utf8") },
      },
    ]);
    expect((host.calls[1].args!.contents as string).startsWith("\uFEFF")).toBe(true);
  });

  it("a cancelled dialog writes nothing and is no failure", async () => {
    const host = await hosted(null);
    expect(await host.csv.exportEntriesCsv()).toBe(false);
    expect(host.calls.map((c) => c.command)).toEqual(["dialog.save"]);
  });

  it.each([["dialog.save"], ["fs.write_text_file"]])("a failure of %s reaches the caller", async (command) => {
    const host = await hosted("/tmp/x.csv", { [command]: "refused" });
    await expect(host.csv.exportEntriesCsv()).rejects.toThrow("refused");
  });
});
