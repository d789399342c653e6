#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "error/error.h"
#include "sql/connection.h"
#include "sql/sql_service.h"

namespace stillwren::sql {

// Why a file offered as a backup of the journal cannot replace it.
enum class BackupProblem {
  none,
  foreign,     // not a SQLite file, or no journal's migration history in it
  damaged,     // integrity_check fails
  newer,       // written by a newer version of the program
  modified,    // its recorded scripts differ from ours or one failed, its schema is not the one
               // our scripts make, or its rows break the schema's rules
  incomplete,  // a journal table or column is missing
};
// The name the page reads: "ok", "foreign", "damaged", ...
const char* name_of(BackupProblem problem);

// A consistent copy of the database open on `db`, as the bytes of a database file, read with
// the online backup API (one read transaction, so concurrent writers see no difference).
Result<std::string> snapshot(sqlite3* db);

struct CheckedBackup {
  BackupProblem problem = BackupProblem::none;
  std::string detail;  // for the diagnostic log, never shown to the person
  Connection staged;   // the checked copy, migrated to `migrations`; only when problem is none
};

struct BackupCheckLimits {
  int page_size = 0;  // of the staged copy, so the journal keeps its own; 0: SQLite's default
  // A file the program wrote checks in well under a second; anything slower is no journal.
  std::chrono::milliseconds time_limit{30000};
  const std::atomic<bool>* cancelled = nullptr;  // ends the check early, e.g. at shutdown
};

// Checks `file` as a backup of the journal, reading it through a read-only, immutable
// connection that runs none of its triggers or views (nothing is ever written beside it):
// a sound SQLite database, the migration history of our own scripts and no newer one, and
// exactly the schema our first scripts make at that version. Its rows are then copied, by
// the columns our schema names, into a fresh journal built in memory by our scripts, which
// brings the rest of the migrations; rows that break the schema's rules refuse the file.
// The staged copy is always in rollback mode with `limits.page_size`. A file that fails is a
// verdict; an error is a failure of the check itself.
Result<CheckedBackup> check_backup(const std::filesystem::path& file,
                                   const std::vector<Migration>& migrations,
                                   const BackupCheckLimits& limits = {});

// Replaces the whole contents of `live` with `staged` in one write transaction of `live`, so a
// crash leaves either the old or the new journal. Waits up to `patience` for another
// connection's lock.
Status replace_contents(sqlite3* live, sqlite3* staged, std::chrono::milliseconds patience);

}  // namespace stillwren::sql
