// Taking the server's versions of rows into the replica: rows unchanged here are overwritten,
// rows changed here meet the server's version as a conflict.
import { catalogue } from "../catalogue";
import type { JournalDb } from "../journalDb";
import { differs, pick, type ServerRow, type SyncRow, type SyncTable, statementsOf, syncTables } from "./tables";

interface LocalRow {
  row: SyncRow;
  dirty: boolean;
  base: number | null;
}

/**
 * The newer version wins; a deletion never beats an edit; the same content is no conflict, and
 * then the server's copy is taken so both sides agree.
 */
export function localWins(local: SyncRow, server: SyncRow, table: SyncTable): boolean {
  if (!differs(table, local, server)) return false;
  const localDeleted = local.deleted_at !== null;
  const serverDeleted = server.deleted_at !== null;
  if (localDeleted !== serverDeleted) return serverDeleted;
  if (localDeleted) return false;
  return String(local.updated_at) > String(server.updated_at);
}

/** What taking a list of server rows did. */
export interface Outcome {
  /** Rows whose version on this device won and must be sent again, on the server's revision. */
  resend: number;
  /** Versions kept as the other one beside the winner. */
  kept: number;
  /** Rows the server's version changed here: what the screens show is out of date. */
  changed: number;
}

/**
 * Takes `rows` into `db`. Each step is one statement, in an order that leaves the replica whole
 * if a later one fails: the losing versions are kept first, the rows written next, the revisions
 * last; taken again, the same rows come out the same.
 */
export async function applyServerRows(db: JournalDb, rows: readonly ServerRow[], now: Date): Promise<Outcome> {
  const local = await readLocal(db, rows);
  const others: [SyncTable, string, string, string][] = [];
  const renames: { from: string; to: string }[] = [];
  const cleans: Record<SyncTable, [string, string][]> = { day_entries: [], thoughts: [], messages: [] };
  const puts: Record<SyncTable, SyncRow[]> = { day_entries: [], thoughts: [], messages: [] };
  const revisions: [SyncTable, string, number, string | null][] = [];
  let resend = 0;
  let changed = 0;
  const keptAt = now.toISOString();

  for (const { table, row: server, revision } of rows) {
    const mine = local[table];
    const id = server.id as string;
    let current = mine.get(id);
    // The same day made on two devices: the entry here takes the server's id, so both meet as one row.
    if (table === "day_entries" && server.deleted_at === null) {
      const sameDay = [...mine.values()].find(
        (other) => other.row.deleted_at === null && other.row.day === server.day && other.row.id !== id,
      );
      if (sameDay) {
        renames.push({ from: sameDay.row.id as string, to: id });
        mine.delete(sameDay.row.id as string);
        current = { row: { ...sameDay.row, id }, dirty: sameDay.dirty, base: null };
        mine.set(id, current);
      }
    }
    const take = () => {
      // Our own row coming back as it was sent changes nothing that is shown.
      const shown = mine.get(id)?.row;
      if (
        !shown ||
        differs(table, shown, server) ||
        shown.updated_at !== server.updated_at ||
        shown.deleted_at !== server.deleted_at
      )
        changed++;
      puts[table].push(server);
      revisions.push([table, id, revision, null]);
      mine.set(id, { row: server, dirty: false, base: revision });
    };
    if (!current || !current.dirty) {
      take();
      continue;
    }
    // Changed here on top of exactly this version: ours is the newer, nothing to weigh.
    if (current.base === revision) continue;
    if (localWins(current.row, server, table)) {
      if (server.deleted_at === null && differs(table, current.row, server))
        others.push([table, id, JSON.stringify(server), keptAt]);
      revisions.push([table, id, revision, current.row.updated_at as string]);
      mine.set(id, { ...current, base: revision });
      resend++;
    } else {
      if (current.row.deleted_at === null && differs(table, current.row, server))
        others.push([table, id, JSON.stringify(current.row), keptAt]);
      cleans[table].push([id, current.row.updated_at as string]);
      take();
    }
  }

  if (others.length > 0) await db.execute(catalogue.syncKeepOthers, [JSON.stringify(others)]);
  for (const { from, to } of renames) {
    await db.execute(catalogue.syncDropStaleEntry, [to]);
    await db.execute(catalogue.syncRenameEntry, [to, from]);
    await db.execute(catalogue.syncForgetRow, ["day_entries", from]);
  }
  for (const table of syncTables) {
    if (cleans[table].length > 0) await db.execute(statementsOf[table].clean, [JSON.stringify(cleans[table])]);
  }
  for (const table of syncTables) {
    if (puts[table].length > 0) await db.execute(statementsOf[table].put, [JSON.stringify(puts[table])]);
  }
  if (revisions.length > 0) await db.execute(catalogue.syncAdoptRevisions, [JSON.stringify(revisions)]);
  return { resend, kept: others.length, changed: changed + renames.length };
}

async function readLocal(db: JournalDb, rows: readonly ServerRow[]): Promise<Record<SyncTable, Map<string, LocalRow>>> {
  const found: Record<SyncTable, Map<string, LocalRow>> = {
    day_entries: new Map(),
    thoughts: new Map(),
    messages: new Map(),
  };
  for (const table of syncTables) {
    const mine = rows.filter((r) => r.table === table);
    if (mine.length === 0) continue;
    const ids = JSON.stringify(mine.map((r) => r.row.id));
    const params =
      table === "day_entries"
        ? [ids, JSON.stringify(mine.filter((r) => r.row.deleted_at === null).map((r) => r.row.day))]
        : [ids];
    for (const row of await db.select(statementsOf[table].local, params)) {
      found[table].set(row.id as string, {
        row: pick(table, row),
        dirty: Number(row.dirty) === 1,
        base: row.base === null || row.base === undefined ? null : Number(row.base),
      });
    }
  }
  return found;
}
