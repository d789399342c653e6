// The other version of a day's entry: the one that lost when two devices changed the entry
// independently. It stays until the person takes it or lets it go.
import { catalogue, entryColumns } from "../../store/catalogue";
import { openJournal } from "../../store/journal";
import { nowTimestamp } from "../../store/records";
import type { Row } from "../../store/journalDb";
import { type DayEntry, type DayEntryInput, saveEntry } from "./entries";

export interface OtherVersion extends DayEntryInput {
  /** The live entry it competes with. */
  entryId: string;
  updatedAt: string;
}

function otherOf(entryId: string, body: string): OtherVersion | null {
  let row: Row;
  try {
    row = JSON.parse(body) as Row;
  } catch {
    return null;
  }
  const tags: unknown = typeof row.custom_tags === "string" ? JSON.parse(row.custom_tags) : row.custom_tags;
  return {
    entryId,
    mood: Number(row.mood),
    anxiety: Number(row.anxiety),
    sleepHours: row.sleep_hours == null ? null : Number(row.sleep_hours),
    rescueMed: Boolean(row.rescue_med),
    workout: Boolean(row.workout),
    walk: Boolean(row.walk),
    customTags: Array.isArray(tags) ? tags.filter((tag): tag is string => typeof tag === "string") : [],
    note: typeof row.note === "string" ? row.note : "",
    updatedAt: typeof row.updated_at === "string" ? row.updated_at : "",
  };
}

/** The other version of `day`'s live entry, or null when there is none. */
export async function readOtherVersion(day: string): Promise<OtherVersion | null> {
  const db = await openJournal();
  const [row] = await db.select<{ id: string; body: string }>(catalogue.syncOtherEntry, [day]);
  return row ? otherOf(row.id, row.body) : null;
}

/**
 * Makes the other version the entry, as an ordinary save; the version it replaces is kept as
 * the other one in its place, so nothing is lost either way.
 */
export async function takeOtherVersion(day: string, other: OtherVersion): Promise<DayEntry> {
  const db = await openJournal();
  const [current] = await db.select(catalogue.entry, [day]);
  const seen = current ? (current.updated_at as string) : null;
  const saved = await saveEntry(day, other, seen);
  if (current) {
    const body = Object.fromEntries(entryColumns.map((name) => [name, current[name] ?? null]));
    await db.execute(catalogue.syncKeepOtherEntry, [saved.id, JSON.stringify(body), nowTimestamp()]);
  }
  return saved;
}

export async function dismissOtherVersion(other: OtherVersion): Promise<void> {
  const db = await openJournal();
  await db.execute(catalogue.syncDismissOtherEntry, [other.entryId]);
}
