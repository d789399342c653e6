import type { DayEntry, DayEntryInput } from "../entries";

/** A middling day with nothing else recorded; tests override what they look at. */
export const plainEntryInput: Readonly<DayEntryInput> = {
  mood: 3,
  anxiety: 3,
  sleepHours: null,
  rescueMed: false,
  workout: false,
  walk: false,
  customTags: [],
  note: "",
};

/** A stored, live entry of `day` holding `plainEntryInput` unless told otherwise. */
export function dayEntry(day: string, changes: Partial<DayEntry> = {}): DayEntry {
  return {
    ...plainEntryInput,
    customTags: [],
    id: `entry-${day}`,
    day,
    createdAt: `${day}T08:00:00.000Z`,
    updatedAt: `${day}T08:00:00.000Z`,
    deletedAt: null,
    ...changes,
  };
}
