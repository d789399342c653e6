// The journal's schema scripts and the routine that applies them, shared by the browser's
// worker (SQLite-WASM) and the Node tests (better-sqlite3).
import init from "../migrations/0001_init.sql?raw";
import thoughtsMessages from "../migrations/0002_thoughts_messages.sql?raw";
import messageSentAt from "../migrations/0003_message_sent_at.sql?raw";
import fiveLevels from "../migrations/0004_five_levels.sql?raw";
import activityTags from "../migrations/0005_activity_tags.sql?raw";
import sync from "../migrations/0006_sync.sql?raw";

export interface Migration {
  version: number;
  name: string;
  sql: string;
}

/** The little of a connection that migrating needs; both SQLite bindings fit it in a line. */
export interface MigratableDb {
  /** Runs one or more statements, ignoring any rows. */
  exec(sql: string): void;
  /** The first column of the query's first row, undefined without one. */
  value(sql: string): unknown;
}

const SCRIPTS: Record<string, string> = {
  "0001_init.sql": init,
  "0002_thoughts_messages.sql": thoughtsMessages,
  "0003_message_sent_at.sql": messageSentAt,
  "0004_five_levels.sql": fiveLevels,
  "0005_activity_tags.sql": activityTags,
  "0006_sync.sql": sync,
};

/** The scripts of `migrations/`, versioned by the digits before the first underscore. */
export const journalMigrations: readonly Migration[] = Object.entries(SCRIPTS)
  .map(([name, sql]) => ({ version: Number(name.slice(0, name.indexOf("_"))), name, sql }))
  .sort((a, b) => a.version - b.version);

/**
 * Brings `db` up to the last of `migrations`, one transaction per missing version, recording
 * it in `user_version`. A failing script is rolled back and its error thrown; the versions
 * before it stay applied.
 */
export function migrate(db: MigratableDb, migrations: readonly Migration[] = journalMigrations): void {
  db.exec("PRAGMA foreign_keys = ON");
  const current = Number(db.value("PRAGMA user_version") ?? 0);
  for (const { version, sql } of migrations) {
    if (version <= current) continue;
    db.exec("BEGIN");
    try {
      db.exec(sql);
      db.exec(`PRAGMA user_version = ${version}`);
      db.exec("COMMIT");
    } catch (error) {
      // Some failures already end the transaction; the script's error is the one to report.
      try {
        db.exec("ROLLBACK");
      } catch {
        /* nothing left to roll back */
      }
      throw error;
    }
  }
}
