// The Today screen: the day's check-in form beside the recent entries, and History as a tab.
export { TodayScreen } from "./TodayScreen";
export { createDraftStore, type DraftStore, sessionDraftStorage } from "./drafts";
