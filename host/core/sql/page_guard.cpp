#include "sql/page_guard.h"

#include <array>
#include <string_view>

#include "sql/statement.h"

namespace stillwren::sql {

namespace {

// Pragmas that only read the schema; the argument names a table or an index.
constexpr std::array<std::string_view, 6> kSchemaPragmas = {
    "table_info", "table_xinfo", "index_info", "index_xinfo", "index_list", "foreign_key_list"};
// Settings the page may read but never change.
constexpr std::array<std::string_view, 5> kReadOnlySettings = {
    "journal_mode", "synchronous", "busy_timeout", "user_version", "foreign_keys"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, const char* name) {
  for (std::string_view n : names) {
    if (sqlite3_strnicmp(name, n.data(), static_cast<int>(n.size())) == 0 && name[n.size()] == '\0') return true;
  }
  return false;
}

// Steps of the virtual machine between two looks at the clock.
constexpr int kProgressSteps = 1000;

}  // namespace

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = 1u << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

void PageGuard::install(sqlite3* db) {
  // Neither the C interface nor SQL may load code into the process.
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // No writable_schema, no journal_mode=OFF, no raw page writes, whoever asks.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_set_authorizer(db, &PageGuard::authorize, this);
  sqlite3_progress_handler(db, kProgressSteps, &PageGuard::progress, this);
}

int PageGuard::authorize(void* self, int action, const char* a, const char* b, const char*, const char*) {
  return static_cast<PageGuard*>(self)->check(action, a, b);
}

int PageGuard::check(int action, const char* a, const char* b) {
  if (!running_) return SQLITE_OK;
  switch (action) {
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
      // VACUUM attaches its output too, so this also stops VACUUM and VACUUM INTO.
      refuse("refused: the page may not attach, detach or vacuum databases");
      return SQLITE_DENY;
    case SQLITE_PRAGMA: {
      const char* name = a ? a : "";
      if (listed(kSchemaPragmas, name) || (b == nullptr && listed(kReadOnlySettings, name))) return SQLITE_OK;
      refuse(std::string("refused: PRAGMA ") + valid_utf8(name) + (b ? " may not be changed" : " is not allowed"));
      return SQLITE_DENY;
    }
    case SQLITE_FUNCTION:
      if (b && sqlite3_stricmp(b, "load_extension") == 0) {
        refuse("refused: the page may not load extensions");
        return SQLITE_DENY;
      }
      return SQLITE_OK;
    default:
      return SQLITE_OK;
  }
}

void PageGuard::refuse(std::string why) {
  if (refusal_.empty()) refusal_ = std::move(why);
}

int PageGuard::progress(void* self) {
  auto& guard = *static_cast<PageGuard*>(self);
  if (!guard.running_ || std::chrono::steady_clock::now() < guard.deadline_) return 0;
  guard.timed_out_ = true;
  return 1;
}

Json PageGuard::run(sqlite3* db, const std::function<Json()>& work) {
  running_ = true;
  timed_out_ = false;
  refusal_.clear();
  deadline_ = std::chrono::steady_clock::now() + limits_.time;
  const int host_length = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, limits_.value_bytes);

  Json result;
  std::exception_ptr failure;
  try {
    result = work();
  } catch (const SqlError& e) {
    if (timed_out_) {
      failure = std::make_exception_ptr(SqlError(
          "interrupted: the statement ran longer than " + std::to_string(limits_.time.count()) + " ms"));
    } else if (!refusal_.empty()) {
      failure = std::make_exception_ptr(SqlError(refusal_));
    } else if (e.code() == SQLITE_TOOBIG) {
      failure = std::make_exception_ptr(SqlError(
          std::string(e.what()) + " (one value may hold at most " + size_text(limits_.value_bytes) + ")"));
    } else {
      failure = std::current_exception();
    }
  } catch (...) {
    failure = std::current_exception();
  }
  running_ = false;
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, host_length);

  // Every call starts and ends outside a transaction, so a crash never loses an
  // acknowledged write and no call holds the file lock for the next.
  if (!sqlite3_get_autocommit(db)) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!failure) {
      failure = std::make_exception_ptr(
          SqlError("refused: a statement may not leave a transaction open; it was rolled back"));
    }
  }
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace stillwren::sql
