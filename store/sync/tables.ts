// The three tables that travel, their columns and the shape a row must have to be taken in.
import { catalogue, entryColumns, messageColumns, thoughtColumns } from "../catalogue";
import type { Row } from "../journalDb";

export type SyncTable = "day_entries" | "thoughts" | "messages";

export const syncTables: readonly SyncTable[] = ["day_entries", "thoughts", "messages"];

/** A row's travelling columns, as SQLite holds them. */
export type SyncRow = Record<string, string | number | null>;

/** A row as the server holds it: its columns and the revision it was given. */
export interface ServerRow {
  table: SyncTable;
  row: SyncRow;
  revision: number;
}

export type Kind = "text" | "text?" | "int" | "int?" | "real?" | "flag" | "tags";

/** The synchronised columns of each table and what each holds, as the backend checks them. */
export const kinds: Record<SyncTable, Record<string, Kind>> = {
  day_entries: {
    id: "text",
    day: "text",
    mood: "int",
    anxiety: "int",
    legacy_mood_10: "int?",
    legacy_anxiety_10: "int?",
    sleep_hours: "real?",
    rescue_med: "flag",
    workout: "flag",
    walk: "flag",
    note: "text",
    created_at: "text",
    updated_at: "text",
    deleted_at: "text?",
    custom_tags: "tags",
  },
  thoughts: {
    id: "text",
    body: "text",
    visible_from: "text",
    status: "text",
    reviewed_at: "text?",
    created_at: "text",
    updated_at: "text",
    deleted_at: "text?",
  },
  messages: {
    id: "text",
    recipient: "text",
    body: "text",
    unlock_at: "text",
    created_at: "text",
    updated_at: "text",
    deleted_at: "text?",
    sent_at: "text?",
  },
};

export const columnsOf: Record<SyncTable, readonly string[]> = {
  day_entries: entryColumns,
  thoughts: thoughtColumns,
  messages: messageColumns,
};

export const statementsOf = {
  day_entries: {
    dirty: catalogue.syncDirtyEntries,
    local: catalogue.syncLocalEntries,
    put: catalogue.syncPutEntries,
    clean: catalogue.syncCleanEntries,
    move: catalogue.syncMoveEntries,
  },
  thoughts: {
    dirty: catalogue.syncDirtyThoughts,
    local: catalogue.syncLocalThoughts,
    put: catalogue.syncPutThoughts,
    clean: catalogue.syncCleanThoughts,
    move: catalogue.syncMoveThoughts,
  },
  messages: {
    dirty: catalogue.syncDirtyMessages,
    local: catalogue.syncLocalMessages,
    put: catalogue.syncPutMessages,
    clean: catalogue.syncCleanMessages,
    move: catalogue.syncMoveMessages,
  },
} as const;

/** An answer from the server that does not have the agreed shape; nothing of it is taken. */
export class BadAnswer extends Error {
  override name = "BadAnswer";
}

export const isSyncTable = (value: unknown): value is SyncTable =>
  value === "day_entries" || value === "thoughts" || value === "messages";

function value(kind: Kind, raw: unknown, name: string): string | number | null {
  const bad = () => new BadAnswer(`column ${name}: ${JSON.stringify(raw) ?? typeof raw}`);
  if (raw === null || raw === undefined) {
    if (kind.endsWith("?")) return null;
    throw bad();
  }
  switch (kind) {
    case "text":
    case "text?":
      if (typeof raw !== "string") throw bad();
      return raw;
    case "int":
    case "int?":
      if (typeof raw !== "number" || !Number.isSafeInteger(raw)) throw bad();
      return raw;
    case "real?":
      if (typeof raw !== "number" || !Number.isFinite(raw)) throw bad();
      return raw;
    case "flag":
      if (raw === true || raw === 1) return 1;
      if (raw === false || raw === 0) return 0;
      throw bad();
    case "tags": {
      // JSON text of a list of names; a server may hand the list itself.
      const list = typeof raw === "string" ? parseJson(raw) : raw;
      if (!Array.isArray(list) || list.some((tag) => typeof tag !== "string")) throw bad();
      return JSON.stringify(list);
    }
  }
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** The travelling columns of `raw`, checked; anything else in it is ignored. */
export function syncRowOf(table: SyncTable, raw: unknown): SyncRow {
  if (raw === null || typeof raw !== "object" || Array.isArray(raw)) throw new BadAnswer(`a ${table} row`);
  const source = raw as Record<string, unknown>;
  const row: SyncRow = {};
  for (const [name, kind] of Object.entries(kinds[table])) row[name] = value(kind, source[name], name);
  if (row.id === "") throw new BadAnswer("an empty id");
  return row;
}

/** A revision or cursor: a whole number, possibly as decimal text. */
export function revisionOf(raw: unknown): number {
  const number = typeof raw === "string" && /^\d{1,16}$/.test(raw) ? Number(raw) : raw;
  if (typeof number !== "number" || !Number.isSafeInteger(number) || number < 0)
    throw new BadAnswer(`a revision: ${JSON.stringify(raw)}`);
  return number;
}

/** A row of the server with its revision, as the pull and a conflict give it. */
export function serverRowOf(table: unknown, raw: unknown): ServerRow {
  if (!isSyncTable(table)) throw new BadAnswer(`a table: ${JSON.stringify(table)}`);
  return { table, row: syncRowOf(table, raw), revision: revisionOf((raw as Record<string, unknown>).revision) };
}

/** The travelling columns of a row read from the replica. */
export function pick(table: SyncTable, row: Row): SyncRow {
  const picked: SyncRow = {};
  for (const name of columnsOf[table]) picked[name] = (row[name] ?? null) as string | number | null;
  return picked;
}

// What a person would call the content of a row: not its id, nor when it was made or last changed.
const bookkeeping = new Set(["id", "created_at", "updated_at"]);

/** True when two versions of a row differ in anything a person wrote. */
export function differs(table: SyncTable, a: SyncRow, b: SyncRow): boolean {
  return columnsOf[table].some((name) => !bookkeeping.has(name) && normal(a[name]) !== normal(b[name]));
}

const normal = (v: unknown) => (v === undefined ? null : v);
