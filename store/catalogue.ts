// Every statement the page runs on the journal, by name. The online journal
// sends the name instead of the text and its backend matches the text exactly,
// so each text lives here once and modules pass `catalogue.<key>`.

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
