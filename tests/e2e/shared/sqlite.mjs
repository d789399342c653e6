// Reading a journal file on disk as the tests' own SQLite sees it, beside the program.
import Database from "better-sqlite3";

/** The rows `sql` answers from the database file at `path`, opened read-only. */
export function readRows(path, sql) {
  const db = new Database(path, { readonly: true });
  try {
    return db.prepare(sql).all();
  } finally {
    db.close();
  }
}
