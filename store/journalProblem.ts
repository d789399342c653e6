// Why the journal could not be opened, read from the error that the opening failed with.
// The host's SQL service and the browser's database worker both begin such errors with
// "database <kind> (<file>): ", so the page can say what happened and where.

export type JournalProblemKind = "unwritable" | "damaged" | "foreign" | "newer" | "migration" | "unreadable";

export interface JournalProblem {
  kind: JournalProblemKind;
  /** The journal file as the host names it; empty when the error names none. */
  file: string;
}

const shape = /^database (unwritable|damaged|foreign|newer|migration|unreadable) \((.*)\): /s;

/** The problem an opening error names, or null for any other failure. */
export function journalProblemOf(error: unknown): JournalProblem | null {
  const text = error instanceof Error ? error.message : String(error);
  const match = shape.exec(text);
  return match ? { kind: match[1] as JournalProblemKind, file: match[2] } : null;
}

/** The worker's form of the same error, so both back-ends are read alike. */
export function journalProblemError(kind: JournalProblemKind, file: string, detail: string): Error {
  return new Error(`database ${kind} (${file}): ${detail}`);
}
