// Unsaved check-in edits, kept by the shell so that they outlive the Today screen: a visit to
// another place drops the screen but not what the user picked. The shell's store also keeps
// them in the tab's session storage, one draft per journal, so that a reload (signing in or
// out reloads the page) brings them back.
import type { JournalOwner } from "../../store/journal";
import { isBlank, trimWhiteSpace } from "../../store/text";
import type { FormValues } from "./EntryForm";

export interface EntryDraft {
  day: string;
  values: FormValues;
  laterNote: string;
  hasEntry: boolean;
  /** The entry's `updated_at` as the form last read or wrote it. */
  seen: string | null;
  /** What the form shows without edits: the stored entry's values, or the empty form. */
  base: FormValues;
}

/**
 * True when the values hold nothing that a save would change in `base`, compared as a save
 * writes them (the note trimmed), and the later note is blank: such a form is no draft.
 */
export function matchesStored(values: FormValues, laterNote: string, base: FormValues): boolean {
  return (
    isBlank(laterNote) &&
    values.mood === base.mood &&
    values.anxiety === base.anxiety &&
    values.sleepHours === base.sleepHours &&
    values.rescueMed === base.rescueMed &&
    values.workout === base.workout &&
    values.walk === base.walk &&
    values.customTags.length === base.customTags.length &&
    values.customTags.every((tag, i) => tag === base.customTags[i]) &&
    trimWhiteSpace(values.note) === trimWhiteSpace(base.note)
  );
}

/**
 * One draft at most: a form moves to another day only once it holds no unsaved
 * edits, so a second day's draft never exists beside the first.
 */
export interface DraftStore {
  current(): EntryDraft | null;
  keep(draft: EntryDraft): void;
  /** Drops `draft` if it is still the one kept, so a later form's draft survives. */
  drop(draft: EntryDraft): void;
  /** Keeps `draft` again after it was changed in place, if it is still the one kept. */
  rewrite(draft: EntryDraft): void;
}

/** The part of the Web Storage interface the drafts use. */
export type DraftStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

/** The tab's session storage, or null where the page may not use it. */
export function sessionDraftStorage(): DraftStorage | null {
  try {
    return typeof sessionStorage === "undefined" ? null : sessionStorage;
  } catch {
    return null;
  }
}

const draftKey = (owner: JournalOwner) =>
  owner === null ? "stillwren.todayDraft.local" : `stillwren.todayDraft.account.${owner}`;

const isDay = (value: unknown): value is string => typeof value === "string" && /^\d{4}-\d{2}-\d{2}$/.test(value);
const isScore = (value: unknown) => value === null || (typeof value === "number" && Number.isFinite(value));

function isFormValues(value: unknown): value is FormValues {
  if (typeof value !== "object" || value === null) return false;
  const v = value as Record<string, unknown>;
  return (
    isScore(v.mood) &&
    isScore(v.anxiety) &&
    isScore(v.sleepHours) &&
    typeof v.rescueMed === "boolean" &&
    typeof v.workout === "boolean" &&
    typeof v.walk === "boolean" &&
    Array.isArray(v.customTags) &&
    v.customTags.every((tag) => typeof tag === "string") &&
    typeof v.note === "string"
  );
}

/** The draft kept for `owner`, or null for anything else: nothing, another journal's, or not a draft. */
function readDraft(text: string | null, owner: JournalOwner): EntryDraft | null {
  if (text === null) return null;
  let kept: unknown;
  try {
    kept = JSON.parse(text);
  } catch {
    return null;
  }
  if (typeof kept !== "object" || kept === null) return null;
  const k = kept as Record<string, unknown>;
  const d = k.draft as Record<string, unknown> | undefined;
  if (k.owner !== owner || typeof d !== "object" || d === null) return null;
  if (
    !isDay(d.day) ||
    !isFormValues(d.values) ||
    !isFormValues(d.base) ||
    typeof d.laterNote !== "string" ||
    typeof d.hasEntry !== "boolean" ||
    !(d.seen === null || typeof d.seen === "string")
  )
    return null;
  const draft: EntryDraft = {
    day: d.day,
    values: d.values,
    laterNote: d.laterNote,
    hasEntry: d.hasEntry,
    seen: d.seen,
    base: d.base,
  };
  return matchesStored(draft.values, draft.laterNote, draft.base) ? null : draft;
}

/**
 * A store in memory; given a journal and a storage, also kept there under that journal, and
 * read back from there when it is made. A storage that refuses a write leaves the draft in memory.
 */
export function createDraftStore(persisted?: { owner: JournalOwner; storage: DraftStorage | null }): DraftStore {
  const storage = persisted?.storage ?? null;
  const key = persisted ? draftKey(persisted.owner) : "";
  let kept: EntryDraft | null = null;
  if (storage && persisted) {
    try {
      kept = readDraft(storage.getItem(key), persisted.owner);
      if (kept === null) storage.removeItem(key);
    } catch (error) {
      console.warn("reading the kept draft", error);
    }
  }
  const write = (draft: EntryDraft | null) => {
    if (!storage || !persisted) return;
    try {
      if (draft) storage.setItem(key, JSON.stringify({ owner: persisted.owner, draft }));
      else storage.removeItem(key);
    } catch (error) {
      console.warn("keeping the draft", error);
    }
  };
  return {
    current: () => kept,
    keep(draft) {
      kept = draft;
      write(draft);
    },
    drop(draft) {
      if (kept !== draft) return;
      kept = null;
      write(null);
    },
    rewrite(draft) {
      if (kept === draft) write(draft);
    },
  };
}
