// Thirty-day statistics of thoughts and messages.
import { catalogue } from "../../store/catalogue";
import { openJournal } from "../../store/journal";

export interface ThoughtStats {
  total: number;
  letGo: number;
  important: number;
  therapy: number;
}

export interface MessageStats {
  unlocked: number;
  sent: number;
}

// The online journal may send counts as text, and SUM over no rows is NULL.
function asCount(value: unknown): number {
  const n = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value) : NaN;
  return Number.isFinite(n) ? n : 0;
}

/** Thoughts reviewed at or after `since` (a timestamp), by what became of them. */
export async function readThoughtStats(since: string): Promise<ThoughtStats> {
  const db = await openJournal();
  const rows = await db.select(catalogue.thoughtStats, [since]);
  const stats: ThoughtStats = { total: 0, letGo: 0, important: 0, therapy: 0 };
  for (const row of rows) {
    const count = asCount(row.count);
    stats.total += count;
    if (row.status === "let_go") stats.letGo += count;
    else if (row.status === "important") stats.important += count;
    else if (row.status === "therapy" || row.status === "discussed") stats.therapy += count;
  }
  return stats;
}

/** Messages created at or after `since` that have unlocked by `now`, and how many of them were sent. */
export async function readMessageStats(now: string, since: string): Promise<MessageStats> {
  const db = await openJournal();
  const rows = await db.select(catalogue.messageStats, [now, since]);
  const row = rows[0] ?? {};
  return { unlocked: asCount(row.total), sent: asCount(row.sent) };
}
