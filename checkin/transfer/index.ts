// The journal in and out: the CSV export and import, and the whole-journal backup.
export { ExportCard } from "./ExportCard";
export { BackupCard } from "./BackupCard";
