// Reading a file of this program's CSV export into entries, checked line by line. Nothing
// here touches the journal, so it runs in the parsing worker as well as on the page.
import { addDays } from "../../store/days";
import { trimWhiteSpace } from "../../store/text";
import { BOM, HEADER, SEPARATOR, neutralised } from "./csv";
import { type DayEntryInput, isValidTagName } from "../entries";

/** A file that is not this program's export; `line` is the file's line (from 1) where the fault starts. */
export class CsvProblem extends Error {
  override name = "CsvProblem";
  constructor(
    readonly line: number | null,
    readonly detail: string,
  ) {
    super(line === null ? detail : `Wiersz ${line}: ${detail}`);
  }
}

export const NOT_UTF8 = "Plik nie jest zapisany w kodowaniu UTF-8.";
export const EMPTY_FILE = "Plik jest pusty.";

/**
 * The largest file read. Ten years of daily entries with full 2,000-character notes are about
 * 15 MB (more where a note's quotes are doubled), so this leaves room for twenty such years
 * while a larger file, which no export of a person's journal reaches, is refused before it is read.
 */
export const MAX_FILE_BYTES = 32 * 1024 * 1024;
export const TOO_LARGE = "Plik jest za duży (ponad 32 MB).";

/**
 * The longest line, as the characters of its fields. A note holds at most 2,000 characters;
 * ten times that keeps any edited line in, and one entry well inside what one message to the
 * journal may carry.
 */
export const MAX_LINE_CHARS = 20_000;

export interface ImportedEntry extends DayEntryInput {
  day: string;
}

interface CsvRecord {
  /** The file's line on which the record begins; a quoted line break moves the next record down. */
  line: number;
  fields: string[];
  quoted: boolean[];
}

const unquotedEnd = /[;\r\n"]/g;

/** Splits the text into records; a quote, separator or line end out of place refuses the file. */
function splitRecords(text: string): CsvRecord[] {
  const records: CsvRecord[] = [];
  let i = 0;
  let line = 1;
  while (i < text.length) {
    const record: CsvRecord = { line, fields: [], quoted: [] };
    for (;;) {
      if (text[i] === '"') {
        let value = "";
        let from = i + 1;
        for (;;) {
          const close = text.indexOf('"', from);
          if (close < 0) throw new CsvProblem(record.line, "cudzysłów otwierający pole nie ma pary do końca pliku.");
          const chunk = text.slice(from, close);
          value += chunk;
          for (let at = chunk.indexOf("\n"); at >= 0; at = chunk.indexOf("\n", at + 1)) line++;
          if (text[close + 1] === '"') {
            value += '"';
            from = close + 2;
            continue;
          }
          i = close + 1;
          break;
        }
        if (i < text.length && text[i] !== SEPARATOR && text[i] !== "\n" && text[i] !== "\r") {
          throw new CsvProblem(record.line, "po cudzysłowie zamykającym pole jest tekst przed „;” lub końcem wiersza.");
        }
        record.fields.push(value);
        record.quoted.push(true);
      } else {
        unquotedEnd.lastIndex = i;
        const end = unquotedEnd.exec(text)?.index ?? text.length;
        if (text[end] === '"')
          throw new CsvProblem(record.line, "cudzysłów w środku pola, które nie jest ujęte w cudzysłów.");
        record.fields.push(text.slice(i, end));
        record.quoted.push(false);
        i = end;
      }
      if (i >= text.length) break;
      if (text[i] === SEPARATOR) {
        i++;
        continue;
      }
      if (text[i] === "\r") {
        if (text[i + 1] !== "\n") throw new CsvProblem(record.line, "znak CR bez LF poza cudzysłowem.");
        i++;
      }
      i++;
      line++;
      break;
    }
    records.push(record);
  }
  return records;
}

const dayForm = /^\d{4}-\d{2}-\d{2}$/;
const level = /^[1-5]$/;
const sleepForm = /^\d+(?:[,.]\d+)?$/;

function yesNo(text: string, label: string, line: number): boolean {
  if (text === "tak") return true;
  if (text === "nie") return false;
  throw new CsvProblem(line, `pole „${label}” musi mieć wartość „tak” albo „nie”, a ma „${text}”.`);
}

function entryOf(record: CsvRecord, seen: Set<string>): ImportedEntry {
  const { line } = record;
  if (record.fields.length !== HEADER.length) {
    throw new CsvProblem(line, `oczekiwano ${HEADER.length} pól rozdzielonych „;”, a jest ${record.fields.length}.`);
  }
  const length = record.fields.reduce((sum, field) => sum + field.length, 0);
  if (length > MAX_LINE_CHARS) {
    throw new CsvProblem(line, `wiersz ma ${length} znaków, a może mieć najwyżej 20 000.`);
  }
  // The export puts an apostrophe before a quoted cell a spreadsheet would run as a formula.
  const [day, mood, anxiety, sleep, rescueMed, workout, walk, note, tags] = record.fields.map((field, n) =>
    record.quoted[n] && neutralised.test(field) && field.startsWith("'") ? field.slice(1) : field,
  );

  if (!dayForm.test(day) || addDays(day, 0) !== day) {
    throw new CsvProblem(line, `„${day}” nie jest datą w postaci RRRR-MM-DD.`);
  }
  if (seen.has(day)) throw new CsvProblem(line, `dzień ${day} jest w pliku drugi raz.`);
  seen.add(day);
  if (!level.test(mood)) throw new CsvProblem(line, `nastrój musi być liczbą od 1 do 5, a jest „${mood}”.`);
  if (!level.test(anxiety)) throw new CsvProblem(line, `lęk musi być liczbą od 1 do 5, a jest „${anxiety}”.`);
  const hours = sleep === "" ? null : Number(sleep.replace(",", "."));
  if (hours !== null && (!sleepForm.test(sleep) || !(hours <= 24))) {
    throw new CsvProblem(line, `sen musi być pusty albo liczbą godzin od 0 do 24, a jest „${sleep}”.`);
  }
  const customTags = tags === "" ? [] : tags.split(", ");
  const badTag = customTags.find((name) => !isValidTagName(name));
  if (badTag !== undefined) throw new CsvProblem(line, `„${badTag}” nie jest poprawną nazwą własnego tagu.`);

  return {
    day,
    mood: Number(mood),
    anxiety: Number(anxiety),
    sleepHours: hours,
    rescueMed: yesNo(rescueMed, HEADER[4], line),
    workout: yesNo(workout, HEADER[5], line),
    walk: yesNo(walk, HEADER[6], line),
    note: trimWhiteSpace(note),
    customTags,
  };
}

/**
 * The entries of a file this program exported, in file order. Anything else is refused whole
 * with a `CsvProblem` naming the first bad line. The byte order mark may be missing (an editor
 * may have dropped it); the header must be the export's own.
 */
export function parseEntriesCsv(text: string): ImportedEntry[] {
  const body = text.startsWith(BOM) ? text.slice(BOM.length) : text;
  if (body === "") throw new CsvProblem(null, EMPTY_FILE);
  const records = splitRecords(body);
  // Empty lines at the very end are left by editors; anywhere else one is a fault.
  while (records.length > 1 && isEmpty(records[records.length - 1])) records.pop();

  const [header, ...rows] = records;
  if (header.fields.join(SEPARATOR) !== HEADER.join(SEPARATOR) || header.quoted.some(Boolean)) {
    throw new CsvProblem(1, "to nie jest nagłówek pliku eksportu stillwren.");
  }
  const seen = new Set<string>();
  return rows.map((record) => {
    if (isEmpty(record)) throw new CsvProblem(record.line, "pusty wiersz.");
    return entryOf(record, seen);
  });
}

const isEmpty = (record: CsvRecord): boolean =>
  record.fields.length === 1 && record.fields[0] === "" && !record.quoted[0];

/** The file's bytes as text; anything but UTF-8 is refused rather than read with wrong letters. */
export function decodeCsv(bytes: ArrayBuffer | Uint8Array): string {
  try {
    // The byte order mark is kept so that the parser sees the file as written.
    return new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    throw new CsvProblem(null, NOT_UTF8);
  }
}

/** A file's bytes as entries; the parsing worker and the direct path both read through this. */
export function readEntriesBytes(bytes: ArrayBuffer | Uint8Array): ImportedEntry[] {
  return parseEntriesCsv(decodeCsv(bytes));
}
