#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "error/error.h"
#include "sql/sql_service.h"

namespace stillwren::sql {

// Why a database file cannot be used. The page words each kind for the person from the
// error's code (database_<kind>) and its file; the text reads "database <kind> (<path>): <detail>".
enum class FileProblem { unwritable, damaged, foreign, newer, migration, unreadable };

// The error of a file that cannot be used; its `file` is the path as the person knows it.
Error file_error(FileProblem kind, const std::filesystem::path& file, const std::string& detail);

// Checks an open database before anything writes to it: that it can be written, that its
// pages are sound, and, when it has migrations, that it is one of ours and not from a newer
// version. Fails with file_error; reads only.
Status check_file(sqlite3* db, const std::filesystem::path& file, const std::vector<Migration>* migrations);

// True when the folder of `file` takes new files (SQLite's rollback journal lives beside it).
bool folder_writable(const std::filesystem::path& file);

}  // namespace stillwren::sql
