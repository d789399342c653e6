// The journal handle every module reaches its data through.

export type StorageNotice = "other-tab" | "unsupported";

/** A parameter of a catalogue statement: `$N` is entry N of the list, counting from 1. */
export type SqlParam = string | number | null;

export type Row = Record<string, unknown>;

/** "ok", or why a file offered as a backup cannot replace the journal. */
export type RestoreVerdict = "ok" | "foreign" | "damaged" | "newer" | "modified" | "incomplete" | "transient";

/** The browser journal's own backup: its bytes out, and a file's bytes checked before they replace it. */
export interface BytesBackup {
  /** A consistent copy of the whole journal as a database file. */
  exportBytes(): Promise<Uint8Array<ArrayBuffer>>;
  /** Checks the bytes; when "ok" they wait, checked, for restore() or drop(). */
  check(bytes: Uint8Array): Promise<RestoreVerdict>;
  /** Replaces the journal with the checked copy in one transaction. */
  restore(): Promise<void>;
  drop(): Promise<void>;
}

export interface JournalDb {
  /** True when what is written from now on survives a reload of the page. */
  readonly persistent: boolean;
  /** Why the journal is not persistent; only the browser back-end's in-memory fallback has one. */
  readonly notice?: StorageNotice;
  /** Rows this tab wrote in memory that it could not carry into the stored journal when it took that over. */
  readonly leftBehind?: number;
  /** Calls back when the values above change; answers a function that stops the calls. */
  onChange?(listener: () => void): () => void;
  /** True when one `importEntries` statement takes an import of any size; the SQLite journals, which limit one value, take it in pieces. */
  readonly importsWhole?: boolean;
  select<T extends Row = Row>(sql: string, params?: readonly SqlParam[]): Promise<T[]>;
  /** Answers how many rows the statement inserted, changed or deleted. */
  execute(sql: string, params?: readonly SqlParam[]): Promise<number>;
  /** Only the browser's local journal; the desktop host keeps its backup in the host. */
  readonly backup?: BytesBackup;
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
