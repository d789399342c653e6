import type { DayEntryInput } from "../../checkin/entries";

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
