// A day's check-in entry and its activity tags, as the check-in screens, the CSV transfer and the
// reminder use them. No UI here: the CSV parsing worker loads this unit.
export {
  type DayEntry,
  type DayEntryInput,
  type FixedActivityKey,
  fixedActivities,
  readAllEntries,
  readEntries,
  readEntry,
  saveEntry,
} from "./entries";
export { addActivityTag, isValidTagName, listActivityTags, removeActivityTag, tagKey } from "./tags";
export { dismissOtherVersion, type OtherVersion, readOtherVersion, takeOtherVersion } from "./otherVersion";
