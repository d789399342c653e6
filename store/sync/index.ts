// The exchange of an account's journal kept on this device with the server.
export { type JournalSync, type SyncStatus, syncStatusText } from "./status";
export { type JournalCounts, journalCounts, moveLocalJournal } from "./move";
export { type StartedSync, type SyncOptions, startSync } from "./engine";
