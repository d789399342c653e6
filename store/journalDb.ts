// The journal handle every module reaches its data through.

/** A parameter of a catalogue statement: `$N` is entry N of the list, counting from 1. */
export type SqlParam = string | number | null;

export type Row = Record<string, unknown>;

export interface JournalDb {
  /** True when what is written from now on survives a reload of the page. */
  readonly persistent: boolean;
  /** True when one `importEntries` statement takes an import of any size; the SQLite journals, which limit one value, take it in pieces. */
  readonly importsWhole?: boolean;
  select<T extends Row = Row>(sql: string, params?: readonly SqlParam[]): Promise<T[]>;
  /** Answers how many rows the statement inserted, changed or deleted. */
  execute(sql: string, params?: readonly SqlParam[]): Promise<number>;
}

/** A write refused because the journal changed elsewhere since it was read; its text says so plainly. */
export class JournalConflict extends Error {
  override name = "JournalConflict";
}

/** A write that reached no row: the row it was meant for is gone, so nothing was saved. */
export class NothingWritten extends Error {
  override name = "NothingWritten";
}

/** How many rows a write answer reports; anything else is refused rather than taken as saved. */
export function rowsAffected(count: unknown): number {
  if (typeof count === "number" && Number.isSafeInteger(count) && count >= 0) return count;
  throw new Error(`unexpected answer to a write: ${JSON.stringify(count) ?? String(count)}`);
}
