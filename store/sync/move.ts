// Moving the journal kept without an account into an account's replica.
import { catalogue } from "../catalogue";
import type { JournalDb } from "../journalDb";
import { localWins } from "./apply";
import { differs, pick, type SyncRow, type SyncTable, statementsOf, syncTables } from "./tables";

/** Counts of a journal, for the offer to move the local journal into an account. */
export interface JournalCounts {
  entries: number;
  thoughts: number;
  messages: number;
  tags: number;
}

export async function journalCounts(db: JournalDb): Promise<JournalCounts> {
  const [row] = await db.select(catalogue.syncCounts);
  return {
    entries: Number(row?.entries ?? 0),
    thoughts: Number(row?.thoughts ?? 0),
    messages: Number(row?.messages ?? 0),
    tags: Number(row?.tags ?? 0),
  };
}

const liveRows = {
  day_entries: catalogue.syncLiveEntries,
  thoughts: catalogue.syncLiveThoughts,
  messages: catalogue.syncLiveMessages,
} as const;

/**
 * Copies the local journal's live rows into the replica as changes to send, ids kept. A day the
 * replica already has keeps both versions: the newer stays live under the replica's id, the other
 * is kept beside it. Taken again, it moves nothing twice. Never writes to `local`.
 */
export async function moveLocalJournal(local: JournalDb, replica: JournalDb, now: Date): Promise<JournalCounts> {
  const moved: Record<SyncTable, number> = { day_entries: 0, thoughts: 0, messages: 0 };
  const others: [SyncTable, string, string, string][] = [];
  const writes: Record<SyncTable, SyncRow[]> = { day_entries: [], thoughts: [], messages: [] };

  for (const table of syncTables) {
    const incoming = (await local.select(liveRows[table])).map((row) => pick(table, row));
    if (incoming.length === 0) continue;
    const ids = JSON.stringify(incoming.map((row) => row.id));
    const params = table === "day_entries" ? [ids, JSON.stringify(incoming.map((row) => row.day))] : [ids];
    const present = (await replica.select(statementsOf[table].local, params)).map((row) => pick(table, row));
    for (const row of incoming) {
      moved[table]++;
      // The replica's live entry of the day first: the day can hold only one.
      const same =
        (table === "day_entries" ? present.find((p) => p.day === row.day && p.deleted_at === null) : undefined) ??
        present.find((p) => p.id === row.id);
      if (!same) {
        writes[table].push(row);
        continue;
      }
      if (!differs(table, row, same)) continue;
      const mineWins = localWins(row, same, table);
      const loser = mineWins ? same : row;
      if (loser.deleted_at === null)
        others.push([table, same.id as string, JSON.stringify({ ...loser, id: same.id }), now.toISOString()]);
      if (mineWins) writes[table].push({ ...row, id: same.id, created_at: same.created_at });
    }
  }

  if (others.length > 0) await replica.execute(catalogue.syncKeepOthers, [JSON.stringify(others)]);
  for (const table of syncTables) {
    if (writes[table].length > 0) await replica.execute(statementsOf[table].move, [JSON.stringify(writes[table])]);
  }
  const tags = await local.select<{ name_key: string; name: string }>(catalogue.syncTags);
  for (const tag of tags) await replica.execute(catalogue.addActivityTag, [tag.name_key, tag.name]);
  return { entries: moved.day_entries, thoughts: moved.thoughts, messages: moved.messages, tags: tags.length };
}
