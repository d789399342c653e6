// Every statement the page runs on the journal, by name. The online journal
// sends the name instead of the text and its backend matches the text exactly,
// so each text lives here once and modules pass `catalogue.<key>`.

// The columns that travel between a device and the server; `dirty` and `notified_at` never do.
export const entryColumns = [
  "id",
  "day",
  "mood",
  "anxiety",
  "legacy_mood_10",
  "legacy_anxiety_10",
  "sleep_hours",
  "rescue_med",
  "workout",
  "walk",
  "note",
  "created_at",
  "updated_at",
  "deleted_at",
  "custom_tags",
] as const;
export const thoughtColumns = [
  "id",
  "body",
  "visible_from",
  "status",
  "reviewed_at",
  "created_at",
  "updated_at",
  "deleted_at",
] as const;
export const messageColumns = [
  "id",
  "recipient",
  "body",
  "unlock_at",
  "created_at",
  "updated_at",
  "deleted_at",
  "sent_at",
] as const;

const listed = (columns: readonly string[], prefix = "") => columns.map((c) => prefix + c).join(", ");

// Rows waiting to be sent, with the server revision they were based on; $1 how many at most.
function dirtyRows(table: string, columns: readonly string[]): string {
  return [
    `SELECT ${listed(columns, "t.")}, r.revision AS base FROM ${table} t`,
    `LEFT JOIN sync_rows r ON r.tbl = '${table}' AND r.id = t.id`,
    "WHERE t.dirty = 1 ORDER BY t.rowid LIMIT $1",
  ].join("\n");
}

function localRows(table: string, columns: readonly string[]): string {
  return [
    `SELECT ${listed(columns, "t.")}, t.dirty, r.revision AS base FROM ${table} t`,
    `LEFT JOIN sync_rows r ON r.tbl = '${table}' AND r.id = t.id`,
    "WHERE t.id IN (SELECT value FROM json_each($1))",
  ].join("\n");
}

// In the order listed, so a deletion comes before the live row that takes its day. From the
// server a row lands clean and never over a row changed here (those are met as conflicts);
// moved in, it is a change to send.
function putRows(table: string, columns: readonly string[], moved = false): string {
  const changed = columns.filter((c) => c !== "id");
  return [
    `INSERT INTO ${table} (${listed(columns)}, dirty)`,
    `SELECT ${columns.map((c) => `json_extract(value, '$.${c}')`).join(", ")}, ${moved ? 1 : 0}`,
    "FROM json_each($1) WHERE true ORDER BY key",
    `ON CONFLICT(id) DO UPDATE SET ${changed.map((c) => `${c} = excluded.${c}`).join(", ")}, dirty = ${moved ? 1 : 0}`,
    ...(moved ? [] : [`WHERE ${table}.dirty = 0`]),
  ].join("\n");
}

function cleanRows(table: string): string {
  return [
    `UPDATE ${table} SET dirty = 0 WHERE dirty = 1 AND (id, updated_at) IN`,
    "(SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]') FROM json_each($1))",
  ].join("\n");
}

export const catalogue = {
  entry: "SELECT * FROM day_entries WHERE day = $1 AND deleted_at IS NULL LIMIT 1",
  entriesRange: "SELECT * FROM day_entries WHERE day >= $1 AND day <= $2 AND deleted_at IS NULL ORDER BY day ASC",
  entriesAll: "SELECT * FROM day_entries WHERE deleted_at IS NULL ORDER BY day ASC",
  insertEntry: [
    "INSERT INTO day_entries",
    "(mood, anxiety, sleep_hours, rescue_med, workout, walk, note, updated_at, custom_tags, id, day, created_at, dirty)",
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $8, 1)",
  ].join("\n"),
  updateEntry: [
    "UPDATE day_entries",
    "SET mood = $1, anxiety = $2, sleep_hours = $3, rescue_med = $4,",
    "workout = $5, walk = $6, note = $7, updated_at = $8, dirty = 1, custom_tags = $9",
    "WHERE id = $10",
  ].join("\n"),
  // Many entries in one statement, so an import is stored whole or not at all. $1 is a JSON
  // array of [mood, anxiety, sleep hours, rescue med, workout, walk, note, custom tags as JSON
  // text, id, day]; $2 the moment of the import.
  importEntries: [
    "INSERT INTO day_entries",
    "(mood, anxiety, sleep_hours, rescue_med, workout, walk, note, updated_at, custom_tags, id, day, created_at, dirty)",
    "SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]'), json_extract(value, '$[2]'),",
    "json_extract(value, '$[3]'), json_extract(value, '$[4]'), json_extract(value, '$[5]'),",
    "json_extract(value, '$[6]'), $2, json_extract(value, '$[7]'), json_extract(value, '$[8]'),",
    "json_extract(value, '$[9]'), $2, 1",
    "FROM json_each($1) ORDER BY key",
  ].join("\n"),
  activityTags: "SELECT name FROM activity_tags ORDER BY rowid",
  addActivityTag: [
    "INSERT INTO activity_tags (slot, name_key, name)",
    "SELECT column1, $1, $2 FROM (VALUES (1), (2), (3), (4), (5))",
    "WHERE column1 NOT IN (SELECT slot FROM activity_tags)",
    "ORDER BY column1 LIMIT 1 ON CONFLICT(name_key) DO NOTHING",
  ].join("\n"),
  removeActivityTag: "DELETE FROM activity_tags WHERE name_key = $1",

  parkThought:
    "INSERT INTO thoughts (id, body, visible_from, status, created_at, updated_at, dirty) VALUES ($1, $2, $3, 'parked', $4, $4, 1)",
  reviewThoughts:
    "SELECT id, body, visible_from, status, created_at FROM thoughts WHERE status = 'parked' AND visible_from <= $1 AND deleted_at IS NULL ORDER BY created_at ASC",
  reviewThought: "UPDATE thoughts SET status = $1, reviewed_at = $2, updated_at = $2, dirty = 1 WHERE id = $3",
  addTherapyThought:
    "INSERT INTO thoughts (id, body, visible_from, status, created_at, updated_at, dirty) VALUES ($1, $2, $3, 'therapy', $3, $3, 1) ON CONFLICT(id) DO NOTHING",
  therapyThoughts:
    "SELECT id, body, visible_from, status, created_at FROM thoughts WHERE status = 'therapy' AND deleted_at IS NULL ORDER BY created_at ASC",
  thoughtStats:
    "SELECT status, COUNT(*) AS count FROM thoughts WHERE deleted_at IS NULL AND reviewed_at IS NOT NULL AND reviewed_at >= $1 GROUP BY status",

  lockMessage:
    "INSERT INTO messages (id, recipient, body, unlock_at, created_at, updated_at, dirty) VALUES ($1, $2, $3, $4, $5, $5, 1)",
  messages:
    "SELECT id, recipient, body, unlock_at, created_at FROM messages WHERE deleted_at IS NULL ORDER BY unlock_at ASC",
  postponeMessage: "UPDATE messages SET unlock_at = $1, notified_at = NULL, updated_at = $2, dirty = 1 WHERE id = $3",
  markMessageSent: "UPDATE messages SET sent_at = COALESCE(sent_at, $1), updated_at = $1, dirty = 1 WHERE id = $2",
  deleteMessage: "UPDATE messages SET deleted_at = $1, updated_at = $1, dirty = 1 WHERE id = $2",
  dueMessages: "SELECT id FROM messages WHERE deleted_at IS NULL AND notified_at IS NULL AND unlock_at <= $1",
  markNotified:
    "UPDATE messages SET notified_at = $1 WHERE deleted_at IS NULL AND notified_at IS NULL AND unlock_at <= $1",
  messageStats:
    "SELECT COUNT(*) AS total, SUM(CASE WHEN sent_at IS NOT NULL THEN 1 ELSE 0 END) AS sent FROM messages WHERE unlock_at <= $1 AND created_at >= $2",

  dashboardCounts:
    "SELECT (SELECT COUNT(*) FROM thoughts WHERE deleted_at IS NULL) AS notes, COUNT(CASE WHEN unlock_at <= $1 THEN 1 END) AS ready, MIN(CASE WHEN unlock_at > $1 THEN unlock_at END) AS next_unlock FROM messages WHERE deleted_at IS NULL AND sent_at IS NULL",

  setting: "SELECT value FROM settings WHERE key = $1",
  setSetting: "INSERT INTO settings (key, value) VALUES ($1, $2) ON CONFLICT(key) DO UPDATE SET value = excluded.value",

  // The exchange of an account's journal with the server. Many rows go in one statement over a
  // JSON list, so each step is whole or not at all on every back-end.
  syncDirtyEntries: dirtyRows("day_entries", entryColumns),
  syncDirtyThoughts: dirtyRows("thoughts", thoughtColumns),
  syncDirtyMessages: dirtyRows("messages", messageColumns),
  // $1 a JSON list of ids, $2 of days: the rows with those ids and the live entries of those days.
  syncLocalEntries: `${localRows("day_entries", entryColumns)} OR (t.deleted_at IS NULL AND t.day IN (SELECT value FROM json_each($2)))`,
  syncLocalThoughts: localRows("thoughts", thoughtColumns),
  syncLocalMessages: localRows("messages", messageColumns),
  // $1 a JSON list of row objects from the server. A row changed here since it was read is left alone.
  syncPutEntries: putRows("day_entries", entryColumns),
  syncPutThoughts: putRows("thoughts", thoughtColumns),
  syncPutMessages: putRows("messages", messageColumns),
  // $1 a JSON list of [id, updated_at]: rows still as they were sent stop waiting.
  syncCleanEntries: cleanRows("day_entries"),
  syncCleanThoughts: cleanRows("thoughts"),
  syncCleanMessages: cleanRows("messages"),
  // $1 a JSON list of [table, id, revision]: what the server accepted from this device.
  syncSetRevisions: [
    "INSERT INTO sync_rows (tbl, id, revision)",
    "SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]'), json_extract(value, '$[2]') FROM json_each($1)",
    "WHERE true ON CONFLICT(tbl, id) DO UPDATE SET revision = excluded.revision",
  ].join("\n"),
  // $1 a JSON list of [table, id, revision, updated_at or null]: the server's revision of a row
  // this device has seen, unless the row has changed here since it was read (clean, or dirty
  // with that updated_at).
  syncAdoptRevisions: [
    "INSERT INTO sync_rows (tbl, id, revision)",
    "SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]'), json_extract(value, '$[2]') FROM json_each($1)",
    "WHERE NOT EXISTS (",
    ["day_entries", "thoughts", "messages"]
      .map(
        (table) =>
          `SELECT 1 FROM ${table} t WHERE json_extract(value, '$[0]') = '${table}' AND t.id = json_extract(value, '$[1]') AND t.dirty = 1 AND t.updated_at IS NOT json_extract(value, '$[3]')`,
      )
      .join(" UNION ALL "),
    ") ON CONFLICT(tbl, id) DO UPDATE SET revision = excluded.revision",
  ].join("\n"),
  // A day's entry this device made and the server holds under another id takes the server's id.
  syncDropStaleEntry: "DELETE FROM day_entries WHERE id = $1 AND deleted_at IS NOT NULL",
  syncRenameEntry: "UPDATE day_entries SET id = $1 WHERE id = $2",
  syncForgetRow: "DELETE FROM sync_rows WHERE tbl = $1 AND id = $2",
  // $1 a JSON list of [table, id, body as JSON text, kept_at].
  syncKeepOthers: [
    "INSERT INTO sync_others (tbl, id, body, kept_at)",
    "SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]'), json_extract(value, '$[2]'), json_extract(value, '$[3]')",
    "FROM json_each($1) WHERE true ON CONFLICT(tbl, id) DO UPDATE SET body = excluded.body, kept_at = excluded.kept_at",
  ].join("\n"),
  syncState: "SELECT key, value FROM sync_state",
  // $1 a JSON object of keys and their text values.
  syncSetState: [
    "INSERT INTO sync_state (key, value) SELECT key, value FROM json_each($1)",
    "WHERE true ON CONFLICT(key) DO UPDATE SET value = excluded.value",
  ].join("\n"),
  syncTags: "SELECT name_key, name FROM activity_tags ORDER BY rowid",
  syncRemoveTags: "DELETE FROM activity_tags WHERE name_key IN (SELECT value FROM json_each($1))",
  syncPendingRows:
    "SELECT (SELECT count(*) FROM day_entries WHERE dirty = 1) + (SELECT count(*) FROM thoughts WHERE dirty = 1) + (SELECT count(*) FROM messages WHERE dirty = 1) AS count",
  syncCounts:
    "SELECT (SELECT count(*) FROM day_entries WHERE deleted_at IS NULL) AS entries, (SELECT count(*) FROM thoughts WHERE deleted_at IS NULL) AS thoughts, (SELECT count(*) FROM messages WHERE deleted_at IS NULL) AS messages, (SELECT count(*) FROM activity_tags) AS tags",
  syncLiveEntries: `SELECT ${entryColumns.join(", ")} FROM day_entries WHERE deleted_at IS NULL ORDER BY day`,
  syncLiveThoughts: `SELECT ${thoughtColumns.join(", ")} FROM thoughts WHERE deleted_at IS NULL ORDER BY created_at`,
  syncLiveMessages: `SELECT ${messageColumns.join(", ")} FROM messages WHERE deleted_at IS NULL ORDER BY created_at`,
  // $1 a JSON list of row objects moved in from the journal kept without an account: changes to send.
  syncMoveEntries: putRows("day_entries", entryColumns, true),
  syncMoveThoughts: putRows("thoughts", thoughtColumns, true),
  syncMoveMessages: putRows("messages", messageColumns, true),
  // The other version of the live entry of day $1, when two devices changed it.
  syncOtherEntry: [
    "SELECT o.id, o.body, o.kept_at FROM sync_others o JOIN day_entries e ON e.id = o.id",
    "WHERE o.tbl = 'day_entries' AND e.day = $1 AND e.deleted_at IS NULL",
  ].join("\n"),
  syncKeepOtherEntry: [
    "INSERT INTO sync_others (tbl, id, body, kept_at) VALUES ('day_entries', $1, $2, $3)",
    "ON CONFLICT(tbl, id) DO UPDATE SET body = excluded.body, kept_at = excluded.kept_at",
  ].join("\n"),
  syncDismissOtherEntry: "DELETE FROM sync_others WHERE tbl = 'day_entries' AND id = $1",
} as const;

export type CatalogueKey = keyof typeof catalogue;

// The import into the page's own SQLite journals, in pieces small enough for the host's limits
// on one message and one value. The pieces wait in a table of the connection (every call to the
// host starts and ends outside a transaction); one statement then moves them all, so the import
// is still stored whole or not at all. The online journal takes `importEntries` whole and knows
// none of these.
const stagedColumns = "mood, anxiety, sleep_hours, rescue_med, workout, walk, note, custom_tags, id, day";

export const importStaging = {
  drop: "DROP TABLE IF EXISTS temp.import_staging",
  create: `CREATE TEMP TABLE import_staging (n INTEGER PRIMARY KEY, ${stagedColumns})`,
  // $1 is a JSON array of rows as for `importEntries`; rows keep the order they arrive in.
  add: [
    `INSERT INTO temp.import_staging (${stagedColumns})`,
    "SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]'), json_extract(value, '$[2]'),",
    "json_extract(value, '$[3]'), json_extract(value, '$[4]'), json_extract(value, '$[5]'),",
    "json_extract(value, '$[6]'), json_extract(value, '$[7]'), json_extract(value, '$[8]'), json_extract(value, '$[9]')",
    "FROM json_each($1) ORDER BY key",
  ].join("\n"),
  // $1 the moment of the import, $2 how many rows were staged: any other count moves none.
  store: [
    "INSERT INTO day_entries",
    "(mood, anxiety, sleep_hours, rescue_med, workout, walk, note, updated_at, custom_tags, id, day, created_at, dirty)",
    "SELECT mood, anxiety, sleep_hours, rescue_med, workout, walk, note, $1, custom_tags, id, day, $1, 1",
    "FROM temp.import_staging WHERE (SELECT count(*) FROM temp.import_staging) = $2 ORDER BY n",
  ].join("\n"),
} as const;
