// Day entries: one live entry per local day, read and written through the catalogue.
import { catalogue } from "../../store/catalogue";
import { newRecordId, nowTimestamp } from "../../store/records";
import { openJournal } from "../../store/journal";
import { trimWhiteSpace } from "../../store/text";
import { JournalConflict, NothingWritten, type Row } from "../../store/journalDb";

export const CHANGED_ELSEWHERE =
  "Ten wpis zmienił się w międzyczasie na innym urządzeniu, więc nie zapisano zmian. Twoje zmiany są nadal w formularzu; otwórz ekran ponownie, aby zobaczyć zapisaną wersję.";

const NOT_SAVED = "the journal stored no row for the entry";

/** What the user edits; the note as typed, untrimmed. */
export interface DayEntryInput {
  mood: number;
  anxiety: number;
  sleepHours: number | null;
  rescueMed: boolean;
  workout: boolean;
  walk: boolean;
  customTags: string[];
  note: string;
}

/** A stored entry: the edited values (the note trimmed) with the record's own fields. */
export interface DayEntry extends DayEntryInput {
  id: string;
  day: string;
  createdAt: string;
  updatedAt: string;
  deletedAt: string | null;
}

export type FixedActivityKey = "rescueMed" | "workout" | "walk";

/** The three activities with columns of their own, in the order they are shown. */
export const fixedActivities: readonly { readonly key: FixedActivityKey; readonly label: string }[] = [
  { key: "rescueMed", label: "Lek doraźny" },
  { key: "workout", label: "Trening" },
  { key: "walk", label: "Spacer" },
];

export function entryFromRow(row: Row): DayEntry {
  return {
    id: row.id as string,
    day: row.day as string,
    mood: row.mood as number,
    anxiety: row.anxiety as number,
    sleepHours: row.sleep_hours as number | null,
    rescueMed: Boolean(row.rescue_med),
    workout: Boolean(row.workout),
    walk: Boolean(row.walk),
    // The local schema never holds NULL here, but other journals may answer with it.
    customTags: row.custom_tags == null ? [] : (JSON.parse(row.custom_tags as string) as string[]),
    note: row.note == null ? "" : (row.note as string),
    createdAt: row.created_at as string,
    updatedAt: row.updated_at as string,
    deletedAt: row.deleted_at as string | null,
  };
}

/** The live entry of `day`, or null when the day has none. */
export async function readEntry(day: string): Promise<DayEntry | null> {
  const db = await openJournal();
  const rows = await db.select(catalogue.entry, [day]);
  return rows.length > 0 ? entryFromRow(rows[0]) : null;
}

/** Live entries from `first` to `last`, both included, oldest day first. */
export async function readEntries(first: string, last: string): Promise<DayEntry[]> {
  const db = await openJournal();
  const rows = await db.select(catalogue.entriesRange, [first, last]);
  return rows.map(entryFromRow);
}

export async function readAllEntries(): Promise<DayEntry[]> {
  const db = await openJournal();
  const rows = await db.select(catalogue.entriesAll);
  return rows.map(entryFromRow);
}

/**
 * Creates or updates the entry of `day`. The read and the write are separate
 * statements: if another writer adds the day's entry in between, the
 * one-per-day index refuses the insert and that error reaches the caller.
 *
 * `seen` is the `updatedAt` of the entry as the caller's screen read it (null when it read
 * none): a save over an entry changed since then, on another device or in another window,
 * is refused with `JournalConflict` rather than overwriting that change. Left out, nothing
 * is compared. A write the journal answers with no row changed fails with `NothingWritten`.
 */
export async function saveEntry(day: string, input: DayEntryInput, seen?: string | null): Promise<DayEntry> {
  const db = await openJournal();
  const now = nowTimestamp();
  const rows = await db.select(catalogue.entry, [day]);
  const existing = rows.length > 0 ? entryFromRow(rows[0]) : null;
  if (seen !== undefined && existing && existing.updatedAt !== seen) throw new JournalConflict(CHANGED_ELSEWHERE);

  const note = trimWhiteSpace(input.note);
  const customTags = [...input.customTags];
  const shared = [
    input.mood,
    input.anxiety,
    input.sleepHours,
    input.rescueMed ? 1 : 0,
    input.workout ? 1 : 0,
    input.walk ? 1 : 0,
    note,
    now,
    JSON.stringify(customTags),
  ];
  const saved = {
    mood: input.mood,
    anxiety: input.anxiety,
    sleepHours: input.sleepHours,
    rescueMed: input.rescueMed,
    workout: input.workout,
    walk: input.walk,
    customTags,
    note,
  };

  if (existing) {
    // No row when the entry was removed since it was read: the change went nowhere.
    if ((await db.execute(catalogue.updateEntry, [...shared, existing.id])) < 1) throw new NothingWritten(NOT_SAVED);
    return { ...existing, ...saved, updatedAt: now };
  }

  const id = newRecordId();
  if ((await db.execute(catalogue.insertEntry, [...shared, id, day])) < 1) throw new NothingWritten(NOT_SAVED);
  return { id, day, ...saved, createdAt: now, updatedAt: now, deletedAt: null };
}
