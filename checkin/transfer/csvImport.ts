// Reading this program's own CSV export back into the journal: only days without an entry
// get one, and the import is stored whole or not at all.
import { catalogue, importStaging } from "../../store/catalogue";
import { addDays } from "../../store/days";
import { openJournal } from "../../store/journal";
import { type JournalDb, NothingWritten } from "../../store/journalDb";
import { newRecordId, nowTimestamp } from "../../store/records";
import { pluralPl } from "../../store/wording";
import { entryLine } from "./csv";
import {
  CsvProblem,
  type ImportedEntry,
  MAX_FILE_BYTES,
  TOO_LARGE,
  parseEntriesCsv,
  readEntriesBytes,
} from "./csvParse";
import type { ParseReply } from "./csvParse.worker";
import { type DayEntry, readAllEntries, readEntries } from "../entries";

export {
  CsvProblem,
  EMPTY_FILE,
  type ImportedEntry,
  MAX_FILE_BYTES,
  MAX_LINE_CHARS,
  NOT_UTF8,
  TOO_LARGE,
  decodeCsv,
  parseEntriesCsv,
} from "./csvParse";

/**
 * The entries of a chosen file. A file over the size limit is refused before it is read; the
 * reading and checking run in a worker, or here where there are no workers (tests).
 */
export async function readEntriesFile(file: Blob): Promise<ImportedEntry[]> {
  if (file.size > MAX_FILE_BYTES) throw new CsvProblem(null, TOO_LARGE);
  if (typeof Worker !== "function") return readEntriesBytes(await file.arrayBuffer());
  const worker = new Worker(new URL("./csvParse.worker.ts", import.meta.url), { type: "module" });
  try {
    return await new Promise<ImportedEntry[]>((resolve, reject) => {
      worker.addEventListener("message", (event: MessageEvent<ParseReply>) => {
        const reply = event.data;
        if (reply.ok) resolve(reply.entries);
        else reject(reply.problem ? new CsvProblem(reply.problem.line, reply.problem.detail) : new Error(reply.error));
      });
      worker.addEventListener("messageerror", () => reject(new Error("the CSV worker's answer could not be read")));
      // A worker that cannot load or dies answers nothing.
      worker.addEventListener("error", (event: ErrorEvent) => {
        event.preventDefault();
        reject(new Error(event.message || "the CSV worker failed"));
      });
      worker.postMessage(file);
    });
  } finally {
    worker.terminate();
  }
}

export interface ImportPlan {
  /** Entries of days that have none in the journal, in file order. */
  add: ImportedEntry[];
  /** Days that have a different entry in the journal: it stays. */
  skipped: number;
  /** Days whose entry in the journal is the same as the file's line: nothing to do. */
  same: number;
}

/** Which entries of the file go in; a day with an entry keeps it. */
export function planImport(file: readonly ImportedEntry[], journal: readonly DayEntry[]): ImportPlan {
  const byDay = new Map(journal.map((entry) => [entry.day, entry]));
  const plan: ImportPlan = { add: [], skipped: 0, same: 0 };
  for (const entry of file) {
    const existing = byDay.get(entry.day);
    if (!existing) plan.add.push(entry);
    // Compared as the file writes them, so a difference the file cannot show is no difference.
    else if (entryLine(existing) === entryLine(entry)) plan.same++;
    else plan.skipped++;
  }
  return plan;
}

// Days of the journal read per statement when comparing: one live entry per day keeps each
// answer to at most this many entries, well under a megabyte even with full notes.
const READ_SPAN_DAYS = 90;

/** The journal's live entries of the days `days` names, and maybe others near them. */
export async function journalEntriesOf(days: readonly string[]): Promise<DayEntry[]> {
  if (days.length === 0) return [];
  const db = await openJournal();
  // The online journal has no limit on one answer, and a round trip per statement costs more there.
  if (db.importsWhole) return readAllEntries();
  const sorted = [...days].sort();
  const found: DayEntry[] = [];
  for (let i = 0; i < sorted.length;) {
    const last = addDays(sorted[i], READ_SPAN_DAYS - 1);
    found.push(...(await readEntries(sorted[i], last)));
    while (i < sorted.length && sorted[i] <= last) i++;
  }
  return found;
}

/** Compares a file's entries with the journal; nothing is written. */
export async function planFor(file: readonly ImportedEntry[]): Promise<ImportPlan> {
  return planImport(file, await journalEntriesOf(file.map((entry) => entry.day)));
}

/** Reads and checks a file's text, then compares it with the journal; nothing is written. */
export async function prepareImport(text: string): Promise<ImportPlan> {
  return planFor(parseEntriesCsv(text));
}

// An import's rows go to the SQLite journals in pieces of at most this many bytes as they
// travel in a message, well under the host's limits on one message and one value.
export const PIECE_BYTES = 512 * 1024;

type ImportRow = [number, number, number | null, number, number, number, string, string, string, string];

const encoder = new TextEncoder();

interface ImportPiece {
  json: string;
  rows: number;
}

/** The rows as JSON arrays, each at most `limit` bytes once quoted into a message (a longer row goes alone). */
export function importPieces(rows: readonly unknown[][], limit = PIECE_BYTES): string[] {
  return splitIntoPieces(rows, limit).map((piece) => piece.json);
}

function splitIntoPieces(rows: readonly unknown[][], limit: number): ImportPiece[] {
  // A piece travels as a JSON string: its own quotes, the brackets, a comma between rows.
  const EMPTY = 3;
  const pieces: ImportPiece[] = [];
  let piece: string[] = [];
  let size = EMPTY;
  const close = () => pieces.push({ json: `[${piece.join(",")}]`, rows: piece.length });
  for (const row of rows) {
    const text = JSON.stringify(row);
    // The row's quotes and backslashes are escaped once more in the message.
    const cost = encoder.encode(JSON.stringify(text)).length - 2 + 1;
    if (piece.length > 0 && size + cost > limit) {
      close();
      piece = [];
      size = EMPTY;
    }
    piece.push(text);
    size += cost;
  }
  if (piece.length > 0) close();
  return pieces;
}

// One import at a time in this page: two would meet in the one staging table.
let importing: Promise<unknown> = Promise.resolve();

/**
 * Stores the plan's entries: all of them or, on any failure (a day that got an entry meanwhile
 * included), none. Own tags go into the entries only, not the tag list. Answers how many went in.
 */
export function importEntries(plan: ImportPlan): Promise<number> {
  if (plan.add.length === 0) return Promise.resolve(0);
  const run = importing.then(() => storeEntries(plan));
  importing = run.catch(() => {});
  return run;
}

async function storeEntries(plan: ImportPlan): Promise<number> {
  const db = await openJournal();
  const now = nowTimestamp();
  const rows = plan.add.map((entry): ImportRow => [
    entry.mood,
    entry.anxiety,
    entry.sleepHours,
    entry.rescueMed ? 1 : 0,
    entry.workout ? 1 : 0,
    entry.walk ? 1 : 0,
    entry.note,
    JSON.stringify(entry.customTags),
    newRecordId(),
    entry.day,
  ]);
  const stored = db.importsWhole
    ? await db.execute(catalogue.importEntries, [JSON.stringify(rows), now])
    : await storeInPieces(db, rows, now);
  if (stored !== rows.length)
    throw new NothingWritten(`the journal stored ${stored} of ${rows.length} imported entries`);
  return stored;
}

/**
 * The SQLite journals take an import in pieces: every call to the host starts and ends outside
 * a transaction, so the pieces wait in a table of this connection and one statement moves them
 * all. That statement is the only one that writes to the journal.
 */
async function storeInPieces(db: JournalDb, rows: readonly ImportRow[], now: string): Promise<number> {
  // Left by an import cut short (a reload half-way, a failed clean-up).
  await db.execute(importStaging.drop);
  await db.execute(importStaging.create);
  try {
    for (const piece of splitIntoPieces(rows, PIECE_BYTES)) {
      const staged = await db.execute(importStaging.add, [piece.json]);
      if (staged !== piece.rows)
        throw new NothingWritten(`a piece of the import staged ${staged} of ${piece.rows} entries`);
    }
    return await db.execute(importStaging.store, [now, rows.length]);
  } finally {
    await db
      .execute(importStaging.drop)
      .catch((error: unknown) => console.warn("import: dropping the staging table", error));
  }
}

/** "Zaimportowano 1 wpis.", "… 2 wpisy.", "… 5 wpisów." */
export const importedMessage = (count: number): string =>
  `Zaimportowano ${pluralPl(count, "wpis", "wpisy", "wpisów")}.`;

/** The counts before an import; with nothing to add, one sentence that says why. */
export function summaryText(plan: ImportPlan): string {
  if (plan.add.length > 0) return `Do dodania: ${plan.add.length}, pominięte: ${plan.skipped}`;
  const { same, skipped } = plan;
  if (same === 0 && skipped === 0) return "Nic do dodania: w pliku nie ma wpisów.";
  if (skipped === 0) return `Nic do dodania: każdy dzień z pliku ma już taki sam wpis w dzienniku (dni: ${same}).`;
  if (same === 0)
    return `Nic do dodania: każdy dzień z pliku ma już w dzienniku inny wpis, który zostaje (dni: ${skipped}).`;
  return `Nic do dodania: każdy dzień z pliku ma już wpis w dzienniku (takie same: ${same}, inne, które zostają: ${skipped}).`;
}
