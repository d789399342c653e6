// Why the journal could not be opened, read from the code of the error that the opening failed
// with. The host's SQL service and the browser's database worker both send such errors with
// the code database_<kind> and the journal's file, so the page can say what happened and where.
import { CodedError, codeOf } from "./errorCodes";

export type JournalProblemKind = "unwritable" | "damaged" | "foreign" | "newer" | "migration" | "unreadable";

export interface JournalProblem {
  kind: JournalProblemKind;
  /** The journal file as the host names it; empty when the error names none. */
  file: string;
}

const kinds: Record<string, JournalProblemKind> = {
  database_unwritable: "unwritable",
  database_damaged: "damaged",
  database_foreign: "foreign",
  database_newer: "newer",
  database_migration: "migration",
  database_unreadable: "unreadable",
};

/** The problem an opening error names, or null for any other failure. */
export function journalProblemOf(error: unknown): JournalProblem | null {
  const kind = kinds[codeOf(error)];
  if (!kind) return null;
  const file = (error as { file?: unknown }).file;
  return { kind, file: typeof file === "string" ? file : "" };
}

/** The worker's form of the same error, so both back-ends are read alike; its text reads as the host's. */
export function journalProblemError(kind: JournalProblemKind, file: string, detail: string): CodedError {
  return new CodedError(`database_${kind}`, `database ${kind} (${file}): ${detail}`, file);
}
