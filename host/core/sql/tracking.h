#pragma once
// The migration tracking table: its name, its shape and the rules that read it. The runner
// writes it, and the file check and the backup check judge a file by it.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "error/error.h"
#include "sql/sql_service.h"

namespace stillwren::sql::tracking {

// The table keeps its historical name so database files written by the earlier Windows build
// stay usable.
inline constexpr const char* kTable = "_sqlx_migrations";

// One recorded run of a script.
struct Row {
  std::int64_t version;
  std::string checksum;  // SHA-384 of the script's bytes, raw
  bool success;
};

// Our scripts by version, each with its checksum.
struct Scripts {
  std::vector<const Migration*> ordered;  // ascending by version
  std::map<std::int64_t, std::string> checksums;
  std::int64_t newest = 0;

  // Fails when the list holds a version twice.
  static Result<Scripts> of(const std::vector<Migration>& migrations);
};

// What a recorded row is to our scripts, the gravest first.
enum class Standing {
  ours,      // one of our scripts, as it is now, run to its end
  newer,     // past our newest script: the file comes from a newer version of the program
  unknown,   // a version our list lacks
  modified,  // the script's text has changed since it ran
  failed,    // recorded as not run to its end
};
Standing standing_of(const Row& row, const Scripts& ours);

// True when `rows` are our first scripts in order, each once: a history our runner could have
// written.
bool is_our_beginning(const std::vector<Row>& rows, const Scripts& ours);

// Creates the table when it is missing.
Status create(sqlite3* db);
// True when `db` has a table of exactly this name.
Result<bool> present(sqlite3* db);
// The types of the schema objects that take the table's name in any case: a file made
// elsewhere may hold one that is no table.
Result<std::vector<std::string>> kinds_of_name(sqlite3* db);
// Every recorded row, ascending by version.
Result<std::vector<Row>> read(sqlite3* db);
// The highest recorded version; nothing when the table is empty or cannot be read.
std::optional<std::int64_t> newest(sqlite3* db);
// Records a script that ran to its end in `took`.
Status record(sqlite3* db, const Migration& migration, const std::string& checksum,
              std::chrono::nanoseconds took);

}  // namespace stillwren::sql::tracking
