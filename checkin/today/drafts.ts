// Unsaved check-in edits, kept in memory by the shell so that they outlive the Today
// screen: a visit to another place drops the screen but not what the user picked.
import type { FormValues } from "./EntryForm";

export interface EntryDraft {
  day: string;
  values: FormValues;
  laterNote: string;
  hasEntry: boolean;
  /** The entry's `updated_at` as the form last read or wrote it. */
  seen: string | null;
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
}

export function createDraftStore(): DraftStore {
  let kept: EntryDraft | null = null;
  return {
    current: () => kept,
    keep(draft) {
      kept = draft;
    },
    drop(draft) {
      if (kept === draft) kept = null;
    },
  };
}
