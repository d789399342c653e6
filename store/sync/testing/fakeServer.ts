// The backend's two exchange functions in memory, following the same rules: revisions from one
// sequence, a push applied whole or not at all, a row changed on the server since the device's
// base met as a conflict, one live entry per day, at most five tags. Tests only.
import type { RemoteCall, RemoteResult } from "../../backendLink";
import { kinds } from "../tables";

type Table = "day_entries" | "thoughts" | "messages";
type Value = string | number | boolean | null;
export type ServerColumns = Record<string, Value>;

interface Stored {
  user: string;
  row: ServerColumns;
  revision: number;
}

interface ServerTag {
  name_key: string;
  name: string;
  slot: number;
  added: number;
}

// The same columns and kinds the backend checks.
const columns = kinds;

const tables = Object.keys(columns) as Table[];

class Refusal extends Error {
  constructor(
    readonly code: string,
    message: string,
  ) {
    super(message);
  }
}

const wrong = (what: string) => new Refusal("22023", `wrong changes: ${what}`);

function checkedRow(table: Table, raw: unknown): ServerColumns {
  if (raw === null || typeof raw !== "object" || Array.isArray(raw)) throw wrong("row");
  const source = raw as Record<string, unknown>;
  const row: ServerColumns = {};
  for (const [name, kind] of Object.entries(columns[table])) {
    const value = source[name];
    const optional = kind.endsWith("?");
    if (value === null || value === undefined) {
      if (!optional) throw wrong(name);
      row[name] = null;
      continue;
    }
    const ok =
      kind === "text" || kind === "text?"
        ? typeof value === "string"
        : kind === "int" || kind === "int?"
          ? Number.isSafeInteger(value)
          : kind === "real?"
            ? typeof value === "number" && Number.isFinite(value)
            : kind === "flag"
              ? value === 0 || value === 1 || typeof value === "boolean"
              : typeof value === "string";
    if (!ok) throw wrong(name);
    row[name] = kind === "flag" ? (value === true || value === 1 ? 1 : 0) : (value as Value);
  }
  // The tables' checks.
  const violated = (what: string) => new Refusal("23514", `new row violates check constraint "${what}"`);
  if (table === "day_entries") {
    for (const level of ["mood", "anxiety"] as const)
      if (!((row[level] as number) >= 1 && (row[level] as number) <= 5)) throw violated(`day_entries_${level}_check`);
    let tags: unknown;
    try {
      tags = JSON.parse(row.custom_tags as string);
    } catch {
      tags = null;
    }
    if (!Array.isArray(tags)) throw violated("day_entries_custom_tags_check");
  }
  if (table === "thoughts" && !["parked", "important", "let_go", "therapy", "discussed"].includes(row.status as string))
    throw violated("thoughts_status_check");
  return row;
}

export interface FakeServer {
  /** The functions as the account's signed-in client for `user` reaches them. */
  client(user: string): RemoteCall;
  /** A write by another client of the account (the phone app through `journal_request`). */
  write(user: string, table: Table, row: ServerColumns): void;
  /** The user's rows of a table, live and deleted, by id. */
  rows(user: string, table: Table): Map<string, ServerColumns & { revision: number }>;
  tags(user: string): { name_key: string; name: string; slot: number }[];
  /** Every call as made, for tests that look at what was sent. */
  readonly calls: { user: string; fn: string; args: Record<string, unknown> }[];
}

export function fakeServer(): FakeServer {
  let sequence = 0;
  let stored: Record<Table, Map<string, Stored>> = { day_entries: new Map(), thoughts: new Map(), messages: new Map() };
  let tags = new Map<string, ServerTag[]>();
  let added = 0;
  const calls: FakeServer["calls"] = [];

  const next = () => ++sequence;
  const tagsOf = (user: string) => (tags.get(user) ?? []).sort((a, b) => a.added - b.added);
  const tagList = (user: string) => tagsOf(user).map(({ name_key, name, slot }) => ({ name_key, name, slot }));
  const withRevision = (s: Stored) => ({ ...s.row, revision: s.revision });

  function liveSameDay(user: string, row: ServerColumns): Stored | undefined {
    if (row.deleted_at !== null) return undefined;
    for (const s of stored.day_entries.values())
      if (s.user === user && s.row.deleted_at === null && s.row.day === row.day && s.row.id !== row.id) return s;
    return undefined;
  }

  function pull(user: string, args: Record<string, unknown>) {
    const since = Number(args.since ?? 0);
    const max = args.max_rows === undefined ? 500 : args.max_rows;
    if (!Number.isSafeInteger(max) || (max as number) < 1 || (max as number) > 1000) throw wrong("max_rows");
    if (!Number.isSafeInteger(since) || since < 0) throw wrong("since");
    const all = tables
      .flatMap((table) =>
        [...stored[table].values()].filter((s) => s.user === user && s.revision > since).map((s) => ({ table, s })),
      )
      .sort((a, b) => a.s.revision - b.s.revision);
    const page = all.slice(0, max as number);
    return {
      cursor: page.length > 0 ? page[page.length - 1].s.revision : since,
      more: all.length > page.length,
      rows: page.map(({ table, s }) => ({ table, row: withRevision(s) })),
      tags: tagList(user),
    };
  }

  function push(user: string, args: Record<string, unknown>) {
    const changes = args.changes;
    if (changes === null || typeof changes !== "object" || Array.isArray(changes)) throw wrong("changes");
    const { rows = [], tags: tagChanges } = changes as { rows?: unknown; tags?: unknown };
    if (!Array.isArray(rows)) throw wrong("rows");
    if (rows.length > 500) throw wrong("too many rows");
    // One transaction: work on copies, keep them only if nothing is refused.
    const saved = { sequence, added, stored, tags };
    stored = {
      day_entries: new Map(stored.day_entries),
      thoughts: new Map(stored.thoughts),
      messages: new Map(stored.messages),
    };
    tags = new Map([...tags].map(([key, list]) => [key, list.map((tag) => ({ ...tag }))]));
    try {
      const applied: { table: Table; id: string; revision: number }[] = [];
      const conflicts: { table: Table; id: string; server: ServerColumns }[] = [];
      for (const change of rows as unknown[]) {
        if (change === null || typeof change !== "object") throw wrong("row change");
        const { table, row: raw, base } = change as { table?: unknown; row?: unknown; base?: unknown };
        if (!tables.includes(table as Table)) throw wrong("table");
        if (base !== null && base !== undefined && !Number.isSafeInteger(base)) throw wrong("base");
        const t = table as Table;
        const row = checkedRow(t, raw);
        const id = row.id as string;
        const present = stored[t].get(id);
        if (present && present.user !== user) throw new Refusal("42501", "not the signed-in user");
        const sameDay = t === "day_entries" ? liveSameDay(user, row) : undefined;
        if (sameDay) {
          conflicts.push({ table: t, id, server: withRevision(sameDay) });
          continue;
        }
        if (present && present.revision !== base) {
          conflicts.push({ table: t, id, server: withRevision(present) });
          continue;
        }
        const revision = next();
        stored[t].set(id, { user, row, revision });
        applied.push({ table: t, id, revision });
      }
      const refused: string[] = [];
      if (tagChanges !== undefined) {
        if (tagChanges === null || typeof tagChanges !== "object") throw wrong("tags");
        const { add = [], remove = [] } = tagChanges as { add?: unknown; remove?: unknown };
        if (!Array.isArray(add) || !Array.isArray(remove)) throw wrong("tags");
        let list = tagsOf(user);
        for (const key of remove) {
          if (typeof key !== "string") throw wrong("tag key");
          list = list.filter((tag) => tag.name_key !== key);
        }
        for (const tag of add) {
          const { name_key, name } = (tag ?? {}) as Record<string, unknown>;
          if (typeof name_key !== "string" || typeof name !== "string") throw wrong("tag");
          if (list.some((t) => t.name_key === name_key)) continue;
          const slot = [1, 2, 3, 4, 5].find((s) => !list.some((t) => t.slot === s));
          if (slot === undefined) refused.push(name_key);
          else list.push({ name_key, name, slot, added: ++added });
        }
        tags.set(user, list);
      }
      return { applied, conflicts, tags: tagList(user), tagsRefused: refused };
    } catch (error) {
      ({ sequence, added, stored, tags } = saved);
      throw error;
    }
  }

  return {
    calls,
    client(user) {
      return async (fn, args): Promise<RemoteResult> => {
        calls.push({ user, fn, args: structuredClone(args) });
        try {
          if (args.owner !== user) throw new Refusal("42501", "not the signed-in user");
          if (fn === "journal_pull") return { data: structuredClone(pull(user, args)), error: null, status: 200 };
          if (fn === "journal_push") return { data: structuredClone(push(user, args)), error: null, status: 200 };
          return { data: null, error: { code: "PGRST202", message: `no function ${fn}` }, status: 404 };
        } catch (error) {
          if (!(error instanceof Refusal)) throw error;
          return { data: null, error: { code: error.code, message: error.message }, status: 400 };
        }
      };
    },
    write(user, table, row) {
      const checked = checkedRow(table, row);
      const present = stored[table].get(checked.id as string);
      if (present && present.user !== user) throw new Error("another user's row");
      if (table === "day_entries" && liveSameDay(user, checked)) throw new Error("the day has a live entry");
      stored[table].set(checked.id as string, { user, row: checked, revision: next() });
    },
    rows(user, table) {
      return new Map(
        [...stored[table].values()].filter((s) => s.user === user).map((s) => [s.row.id as string, withRevision(s)]),
      );
    },
    tags: tagList,
  };
}

/** The fake server as the exchange scenarios reach a backend. */
export function fakeSyncBackend(
  server: FakeServer = fakeServer(),
): import("./devices").SyncBackend & { server: FakeServer } {
  return {
    server,
    newUser: async () => crypto.randomUUID(),
    client: (user) => server.client(user),
    write: async (user, table, row) => server.write(user, table, row as ServerColumns),
  };
}
