// The journal handle every module reaches its data through.

export type StorageNotice = "other-tab" | "unsupported";

/** A parameter of a catalogue statement: `$N` is entry N of the list, counting from 1. */
export type SqlParam = string | number | null;

export type Row = Record<string, unknown>;

export interface JournalDb {
  /** True when what is written from now on survives a reload of the page. */
  readonly persistent: boolean;
  /** Why the journal is not persistent; only the browser back-end's in-memory fallback has one. */
  readonly notice?: StorageNotice;
  /** Rows this tab wrote in memory that it could not carry into the stored journal when it took that over. */
  readonly leftBehind?: number;
  /** Calls back when the values above change; answers a function that stops the calls. */
  onChange?(listener: () => void): () => void;
  select<T extends Row = Row>(sql: string, params?: readonly SqlParam[]): Promise<T[]>;
  execute(sql: string, params?: readonly SqlParam[]): Promise<void>;
}

/** A write refused because the journal changed elsewhere since it was read; its text says so plainly. */
export class JournalConflict extends Error {
  override name = "JournalConflict";
}
