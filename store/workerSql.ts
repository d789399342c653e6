// How the browser journal's database worker runs one statement from the page: the same rules
// as the desktop host's SQL service. Kept apart from the worker so Node tests can run it on
// the same SQLite WebAssembly build.
import type { Database, Sqlite3Static } from "@sqlite.org/sqlite-wasm";
import { CodedError } from "./errorCodes";

type Bindable = string | number | null | bigint | Uint8Array;

const isIdentifierChar = (c: string | undefined) => c !== undefined && /[\p{L}\p{N}_$]/u.test(c);
const isDigit = (c: string | undefined) => c !== undefined && c >= "0" && c <= "9";

/** Where the quoted text, quoted name or comment that opens at `i` ends; `i` when none opens there. */
function skipQuotedOrComment(sql: string, i: number): number {
  const c = sql[i];
  const closer = c === "'" ? "'" : c === '"' ? '"' : c === "`" ? "`" : c === "[" ? "]" : null;
  if (closer) {
    const end = sql.indexOf(closer, i + 1);
    return end < 0 ? sql.length : end + 1;
  }
  if (c === "-" && sql[i + 1] === "-") {
    const end = sql.indexOf("\n", i + 2);
    return end < 0 ? sql.length : end + 1;
  }
  if (c === "/" && sql[i + 1] === "*") {
    const end = sql.indexOf("*/", i + 2);
    return end < 0 ? sql.length : end + 2;
  }
  return i;
}

/**
 * "$3" and "?3" name the same parameter, and SQLite's numbered form keeps repeats and any
 * order. A "$3" inside quoted text, a quoted name, a comment or a longer name stays as it is.
 */
export function rewriteParameters(sql: string): string {
  let out = "";
  let i = 0;
  while (i < sql.length) {
    const skipped = skipQuotedOrComment(sql, i);
    if (skipped > i) {
      out += sql.slice(i, skipped);
      i = skipped;
      continue;
    }
    if (sql[i] === "$" && isDigit(sql[i + 1]) && !isIdentifierChar(sql[i - 1])) {
      let end = i + 1;
      while (isDigit(sql[end])) end++;
      if (!isIdentifierChar(sql[end])) {
        out += "?" + sql.slice(i + 1, end);
        i = end;
        continue;
      }
    }
    out += sql[i];
    i++;
  }
  return out;
}

/** True when `sql` holds only blanks, semicolons and comments. */
export function holdsNoStatement(sql: string): boolean {
  let i = 0;
  while (i < sql.length) {
    const c = sql[i];
    if (/\s/.test(c) || c === ";") {
      i++;
      continue;
    }
    const skipped = skipQuotedOrComment(sql, i);
    if (skipped === i || c === "'" || c === '"' || c === "`" || c === "[") return false;
    i = skipped;
  }
  return true;
}

function convertParams(params: readonly unknown[]): Bindable[] {
  return Array.from(params, (value) => {
    if (value === true) return 1;
    if (value === false) return 0;
    if (value === undefined) return null;
    return value as Bindable;
  });
}

const SQLITE_INTEGER = 1;
const SQLITE_FLOAT = 2;
const SQLITE_TEXT = 3;
const SQLITE_NULL = 5;

type Stmt = ReturnType<Database["prepare"]>;

/**
 * Every row as an object keyed by column name, with the values `Stmt.get` gives. The column
 * names are read once, and each value straight from the WebAssembly exports: the checked
 * per-call wrappers cost five times as much, which a full export of years of entries feels.
 */
function readRows(sqlite3: Sqlite3Static, stmt: Stmt): Record<string, unknown>[] {
  const rows: Record<string, unknown>[] = [];
  const { wasm } = sqlite3;
  const raw = wasm.exports;
  const pointer = stmt.pointer;
  // Without BigInt the 64-bit exports take another shape: the library's own reading then.
  if (!sqlite3.config.bigIntEnabled || typeof pointer !== "number") {
    while (stmt.step()) rows.push(stmt.get({}));
    return rows;
  }
  // A statement without result columns may still come as a select; it has no names to read.
  const count = stmt.columnCount;
  const names = count > 0 ? stmt.getColumnNames() : [];
  while (stmt.step()) {
    const row: Record<string, unknown> = {};
    for (let i = 0; i < count; i++) {
      switch (raw.sqlite3_column_type(pointer, i)) {
        case SQLITE_NULL:
          row[names[i]] = null;
          break;
        case SQLITE_INTEGER: {
          const value: bigint = raw.sqlite3_column_int64(pointer, i);
          row[names[i]] = value >= MIN_SAFE && value <= MAX_SAFE ? Number(value) : value;
          break;
        }
        case SQLITE_FLOAT:
          row[names[i]] = raw.sqlite3_column_double(pointer, i);
          break;
        case SQLITE_TEXT:
          row[names[i]] = wasm.cstrToJs(raw.sqlite3_column_text(pointer, i));
          break;
        default:
          // Blobs are rare here; the library copies them out of the heap.
          row[names[i]] = stmt.get(i);
      }
    }
    rows.push(row);
  }
  return rows;
}

const MIN_SAFE = BigInt(Number.MIN_SAFE_INTEGER);
const MAX_SAFE = BigInt(Number.MAX_SAFE_INTEGER);

/** The statement or its values refused before they ran; the host gives the same code. */
const invalid = (message: string) => new CodedError("sql_invalid", message);

/**
 * Runs one statement of the page: rows as objects for "select", the rows it changed for "execute". Refuses
 * a NUL, more than one statement, a parameter without a value and parameter names other
 * than $N and ?N.
 */
export function runStatement(
  sqlite3: Sqlite3Static,
  db: Database,
  kind: "select" | "execute",
  sql: string,
  params: readonly unknown[] = [],
): unknown {
  // SQLite would stop reading at the NUL and run only what comes before it.
  if (sql.includes("\0")) throw invalid("refused: the query holds a NUL character");
  const text = rewriteParameters(sql);
  if (holdsNoStatement(text)) throw invalid("query holds no SQL statement");
  const stmt = db.prepare(text);
  try {
    // SQLite prepares only the first statement; what it did not read must hold no other.
    const first = sqlite3.capi.sqlite3_sql(stmt);
    if (!text.startsWith(first) || !holdsNoStatement(text.slice(first.length))) {
      throw invalid("query must hold exactly one SQL statement");
    }
    const values = convertParams(params);
    for (let index = 1; index <= stmt.parameterCount; index++) {
      const name = sqlite3.capi.sqlite3_bind_parameter_name(stmt, index);
      if (name !== null && !/^\?\d+$/.test(name)) {
        throw invalid(`unsupported parameter ${name}; use $1, $2, ...`);
      }
      if (index > values.length) {
        if (name === null) continue; // a slot below a ?N that nothing uses stays NULL
        throw invalid(`no value for parameter $${name.slice(1)} (${values.length} given)`);
      }
    }
    if (values.length > stmt.parameterCount) {
      throw invalid(`too many values: ${values.length} given for ${stmt.parameterCount} parameters`);
    }
    if (values.length > 0) stmt.bind(values);
    if (kind === "execute") {
      const before = db.changes(true);
      while (stmt.step()) {
        /* rows of a RETURNING clause are not wanted */
      }
      // sqlite3_changes keeps the count of an earlier write when this statement wrote nothing.
      return db.changes(true) === before ? 0 : Number(db.changes());
    }
    return readRows(sqlite3, stmt);
  } finally {
    stmt.finalize();
  }
}
