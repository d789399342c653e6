#pragma once

#include <vector>

#include <sqlite3.h>

#include "sql/sql_service.h"

namespace stillwren::sql {

// The tracking table keeps its historical name so database files written by the earlier
// Windows build stay usable.
inline constexpr const char* kMigrationTable = "_sqlx_migrations";
inline constexpr const char* kCreateMigrationTable =
    "CREATE TABLE IF NOT EXISTS _sqlx_migrations ("
    " version BIGINT PRIMARY KEY,"
    " description TEXT NOT NULL,"
    " installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    " success BOOLEAN NOT NULL,"
    " checksum BLOB NOT NULL,"
    " execution_time BIGINT NOT NULL)";

// Brings `db` up to `migrations`: every missing version in one transaction, each recorded in
// the tracking table. Refuses (throws SqlError, applying nothing) when the table records a
// failed version, a version the list lacks, or a script whose text has changed since it was
// applied. A script that fails rolls the whole run back; versions applied by earlier runs stay.
void run_migrations(sqlite3* db, const std::vector<Migration>& migrations);

}  // namespace stillwren::sql
