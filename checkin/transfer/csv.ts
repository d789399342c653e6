// All day entries as one semicolon-separated file for a spreadsheet, "dla lekarza".
import { localDay } from "../../store/days";
import { type DayEntry, type DayEntryInput, readAllEntries } from "../entries";
import { device } from "../../store/device/device";

export const BOM = "\uFEFF";
const LINE_END = "\r\n";
export const SEPARATOR = ";";

export const HEADER: readonly string[] = [
  "data",
  "nastrój (1-5)",
  "lęk (1-5)",
  "sen (h)",
  "lek doraźny",
  "trening",
  "spacer",
  "notatka",
  "własne tagi",
];

// A spreadsheet runs a cell that begins with one of these as a formula. Apostrophes already in
// front of one get one more too, so that reading the file back can always take exactly one off.
export const neutralised = /^'*[=+\-@\t\r]/;

/**
 * Quoted only when it holds a quote, a separator or a line break; commas need nothing.
 * A cell a spreadsheet would run as a formula gets an apostrophe inside its quotes, so it is read as text.
 */
export function csvField(value: string): string {
  if (neutralised.test(value)) return `"'${value.replaceAll('"', '""')}"`;
  return /[";\n\r]/.test(value) ? `"${value.replaceAll('"', '""')}"` : value;
}

const yesNo = (value: boolean): string => (value ? "tak" : "nie");

// The shortest text that reads back as the same number, with a decimal comma for Polish spreadsheets.
const sleepText = (hours: number | null): string => (hours === null ? "" : String(hours).replace(".", ","));

/** One entry's line without its line end, as the file holds it. */
export function entryLine(entry: DayEntryInput & { day: string }): string {
  // One string per line: thousands of entries make per-field arrays show.
  return (
    csvField(entry.day) +
    SEPARATOR +
    csvField(String(entry.mood)) +
    SEPARATOR +
    csvField(String(entry.anxiety)) +
    SEPARATOR +
    csvField(sleepText(entry.sleepHours)) +
    SEPARATOR +
    csvField(yesNo(entry.rescueMed)) +
    SEPARATOR +
    csvField(yesNo(entry.workout)) +
    SEPARATOR +
    csvField(yesNo(entry.walk)) +
    SEPARATOR +
    csvField(entry.note) +
    SEPARATOR +
    csvField(entry.customTags.join(", "))
  );
}

/** UTF-8 with a byte order mark, so spreadsheets read the Polish letters right; CR LF after every line. */
export function entriesToCsv(entries: readonly DayEntry[]): string {
  let text = BOM + HEADER.join(SEPARATOR) + LINE_END;
  for (const entry of entries) text += entryLine(entry) + LINE_END;
  return text;
}

export const exportFileName = (day: string = localDay()): string => `stillwren-${day}.csv`;

/**
 * True when saved or handed over, false when the user cancelled; failures reach the caller.
 * The entries are read before anything is asked; in the host the text is built while the
 * save dialog opens.
 */
export async function exportEntriesCsv(): Promise<boolean> {
  const name = exportFileName();
  const entries = await readAllEntries();
  return device().saveTextFile(name, () => entriesToCsv(entries), "text/csv", {
    title: "Zapisz plik CSV",
    filter: "Plik CSV",
  });
}
