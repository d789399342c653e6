#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "sql/sql_service.h"
#include "sql/statement.h"

namespace stillwren::sql {

// Why a database file cannot be used. The page words each kind for the person, so the
// kind's name and the file's path lead the error text: "database <kind> (<path>): <detail>".
enum class FileProblem { unwritable, damaged, foreign, newer, migration, unreadable };

SqlError file_error(FileProblem kind, const std::filesystem::path& file, const std::string& detail);

// Checks an open database before anything writes to it: that it can be written, that its
// pages are sound, and, when it has migrations, that it is one of ours and not from a newer
// version. Throws file_error; reads only.
void check_file(sqlite3* db, const std::filesystem::path& file, const std::vector<Migration>* migrations);

// True when the folder of `file` takes new files (SQLite's rollback journal lives beside it).
bool folder_writable(const std::filesystem::path& file);

}  // namespace stillwren::sql
