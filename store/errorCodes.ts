// What went wrong, as a code the page decides by; the text beside it is shown or logged as it
// stands. The host names its codes in host/core/error/error.cpp, and the browser's database
// worker sends the same codes for the same failures, so both back-ends are read alike.

/** The host's codes, in its order. */
export const HOST_ERROR_CODES = [
  "malformed_request",
  "not_allowed",
  "unknown_command",
  "bad_arguments",
  "unknown_database",
  "database_not_loaded",
  "database_unwritable",
  "database_damaged",
  "database_foreign",
  "database_newer",
  "database_migration",
  "database_unreadable",
  "sql_invalid",
  "sql_refused",
  "sql_interrupted",
  "sql_failed",
  "path_not_granted",
  "write_failed",
  "no_checked_backup",
  "program_closing",
  "notification_failed",
  "window_failed",
  "invalid_url",
  "channel_unavailable",
  "malformed_reply",
  "internal",
] as const;

/** Codes that only the page makes: no host to ask, a database worker that did not start. */
export const PAGE_ERROR_CODES = ["no_host", "worker_failed"] as const;

export type ErrorCode = (typeof HOST_ERROR_CODES)[number] | (typeof PAGE_ERROR_CODES)[number];

const known = new Set<string>([...HOST_ERROR_CODES, ...PAGE_ERROR_CODES]);

/** A failure of the host or of the database worker: its text, its code and, for a journal that cannot be opened, its file. */
export class CodedError extends Error {
  readonly code: ErrorCode;
  readonly file?: string;

  constructor(code: ErrorCode, message: string, file?: string) {
    super(message);
    this.name = "CodedError";
    this.code = code;
    if (file !== undefined) this.file = file;
  }
}

/** The code an error carries, or `fallback` when it carries none the page knows. */
export function codeOf(error: unknown, fallback: ErrorCode = "internal"): ErrorCode {
  const code = (error as { code?: unknown } | null)?.code;
  return typeof code === "string" && known.has(code) ? (code as ErrorCode) : fallback;
}

/** The same failure as a CodedError, its text unchanged: what the host's channel or a worker's reply rejected with. */
export function codedErrorOf(error: unknown, fallback: ErrorCode = "internal"): CodedError {
  if (error instanceof CodedError) return error;
  const message =
    error instanceof Error
      ? error.message
      : error && typeof error === "object" && "message" in error
        ? String(error.message)
        : String(error);
  const file = (error as { file?: unknown } | null)?.file;
  return new CodedError(codeOf(error, fallback), message, typeof file === "string" ? file : undefined);
}

/**
 * A failure as the database worker reports it: a coded one as it is; SQLite's own (it carries a
 * numeric resultCode) as sql_failed, which the host gives SQLite's failures too; anything else
 * as internal.
 */
export function failureOf(error: unknown): CodedError {
  const fromSqlite = typeof (error as { resultCode?: unknown } | null)?.resultCode === "number";
  return codedErrorOf(error, fromSqlite ? "sql_failed" : "internal");
}

/** The fields a reply carries for a failure, as both back-ends send them. */
export type WireFailure = { error: string; code: ErrorCode; file?: string };

export function wireFailureOf(error: CodedError): WireFailure {
  return error.file === undefined
    ? { error: error.message, code: error.code }
    : { error: error.message, code: error.code, file: error.file };
}
