#include "sql/page_guard.h"

#include <algorithm>
#include <array>
#include <climits>
#include <optional>
#include <string_view>

namespace stillwren::sql {

namespace {

// Pragmas that only read the schema; the argument names a table or an index.
constexpr std::array<std::string_view, 6> kSchemaPragmas = {"table_info",  "table_xinfo", "index_info",
                                                            "index_xinfo", "index_list",  "foreign_key_list"};
// Settings the page may read but never change.
constexpr std::array<std::string_view, 6> kReadOnlySettings = {"journal_mode", "synchronous",  "busy_timeout",
                                                               "user_version", "foreign_keys", "temp_store"};
// fts3_tokenizer() hands out and takes in raw function pointers; fts5() exists to hand C
// code a pointer. Neither is of use to SQL text.
constexpr std::array<std::string_view, 2> kPointerFunctions = {"fts3_tokenizer", "fts5"};
// Tables the build provides that show pages and statements of the connection itself.
constexpr std::array<std::string_view, 3> kInternalTables = {"dbstat", "sqlite_dbpage", "sqlite_stmt"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& names, const char* name) {
  if (name == nullptr) return false;
  for (std::string_view n : names) {
    if (sqlite3_strnicmp(name, n.data(), static_cast<int>(n.size())) == 0 && name[n.size()] == '\0')
      return true;
  }
  return false;
}

// Steps of the virtual machine between two looks at the clock.
constexpr int kProgressSteps = 1000;
// SQLite looks at the clock and at interrupts only between loop steps, so a statement without
// loops runs to its end whatever the deadline. These keep such a statement short: it compiles
// to a bounded program and calls few functions (the journal's largest statement compiles to
// about 200 steps and calls 10).
constexpr int kProgramSteps = 1000;
constexpr int kFunctionCalls = 20;
// Nothing the page sends needs a longer LIKE or GLOB pattern.
constexpr int kLikePatternBytes = 1000;
// Most work one call of a costly built-in may take: byte pairs that memcmp compares (instr,
// replace), or character pairs compared one by one (trim with a set, like, glob). Each is a
// small fraction of a second here.
constexpr unsigned long long kCompareWork = 1'000'000'000ULL;
constexpr unsigned long long kCharacterWork = 100'000'000ULL;

}  // namespace

// A built-in whose running time grows with the product of two argument lengths, or with the
// widths and precisions in a format. SQLite does not look at interrupts inside one call.
struct PageGuard::Costly {
  enum Kind { compare, characters, format };
  const char* name;
  int args;  // -1: any number
  Kind kind;
  int pattern;  // the argument compared against every position of the other
  int subject;
};

namespace {

using Costly = PageGuard::Costly;
constexpr std::array<Costly, 10> kCostly = {{
    {"instr", 2, Costly::compare, 1, 0},
    {"replace", 3, Costly::compare, 1, 0},
    {"trim", 2, Costly::characters, 1, 0},
    {"ltrim", 2, Costly::characters, 1, 0},
    {"rtrim", 2, Costly::characters, 1, 0},
    {"like", 2, Costly::characters, 0, 1},
    {"like", 3, Costly::characters, 0, 1},
    {"glob", 2, Costly::characters, 0, 1},
    {"printf", -1, Costly::format, 0, 0},
    {"format", -1, Costly::format, 0, 0},
}};

// What one '*' in a format stands for: SQLite takes the absolute value of the int.
unsigned long long star_value(int argc, sqlite3_value** argv, int index) {
  if (index >= argc) return 0;
  sqlite3_int64 value = sqlite3_value_int64(argv[index]);
  if (value < -INT_MAX || value > INT_MAX) return ULLONG_MAX;  // SQLite would wrap it; refuse
  return static_cast<unsigned long long>(value < 0 ? -value : value);
}

// The sum of every width and precision in a printf() format, literal or taken by '*'. It
// bounds the padding and digits SQLite writes one by one, whatever the length limit.
unsigned long long format_work(int argc, sqlite3_value** argv) {
  if (argc < 1) return 0;
  const auto* text = sqlite3_value_text(argv[0]);
  if (text == nullptr) return 0;
  const int size = sqlite3_value_bytes(argv[0]);
  unsigned long long total = 0;
  auto add = [&](unsigned long long n) { total = n > ULLONG_MAX - total ? ULLONG_MAX : total + n; };
  int next_value = 1;
  for (int i = 0; i < size; ++i) {
    if (text[i] != '%') continue;
    ++i;
    while (i < size) {
      const unsigned char c = text[i];
      if (c >= '0' && c <= '9') {
        unsigned long long n = 0;
        for (; i < size && text[i] >= '0' && text[i] <= '9'; ++i) {
          n = n > (ULLONG_MAX - 9) / 10 ? ULLONG_MAX : n * 10 + (text[i] - '0');
        }
        add(n);
      } else if (c == '*') {
        add(star_value(argc, argv, next_value++));
        ++i;
      } else if (c == '-' || c == '+' || c == ' ' || c == '#' || c == '!' || c == ',' || c == '.' ||
                 c == 'l') {
        ++i;
      } else {
        break;
      }
    }
    // The conversion itself takes the next value, except "%%" and "%n".
    if (i < size && text[i] != '%' && text[i] != 'n') ++next_value;
  }
  return total;
}

std::string interrupted_text(std::chrono::milliseconds limit, bool closing) {
  if (closing) return "interrupted: the program is closing";
  return "interrupted: the statement ran longer than " + std::to_string(limit.count()) + " ms";
}

}  // namespace

std::string size_text(std::size_t bytes) {
  constexpr std::size_t kMiB = 1u << 20;
  if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// --- Watchdog ---------------------------------------------------------------------------

Watchdog::Watchdog() : thread_([this] { run(); }) {}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

Watchdog::Ticket Watchdog::arm(sqlite3* db, Clock::time_point deadline) {
  std::lock_guard lock(mutex_);
  if (past_cut_off()) return 0;
  Ticket ticket = next_++;
  armed_.emplace(ticket, Entry{db, bounded(deadline), false});
  wake_.notify_all();
  return ticket;
}

bool Watchdog::disarm(Ticket ticket) {
  std::lock_guard lock(mutex_);
  auto it = armed_.find(ticket);
  if (it == armed_.end()) return false;
  bool fired = it->second.fired;
  armed_.erase(it);
  return fired;
}

void Watchdog::close() {
  {
    std::lock_guard lock(mutex_);
    if (closing_) return;
    cut_off_ = Clock::now() + kClosingGrace;
    closing_ = true;
    for (auto& [ticket, entry] : armed_) entry.deadline = std::min(entry.deadline, cut_off_.load());
  }
  wake_.notify_all();
}

void Watchdog::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const auto now = Clock::now();
    std::optional<Clock::time_point> next;
    for (auto& [ticket, entry] : armed_) {
      if (entry.fired) continue;
      if (entry.deadline <= now) {
        // Under the lock: disarm() waits, so the connection is still open.
        sqlite3_interrupt(entry.db);
        entry.fired = true;
      } else if (!next || entry.deadline < *next) {
        next = entry.deadline;
      }
    }
    if (next) {
      wake_.wait_until(lock, *next);
    } else {
      wake_.wait(lock);
    }
  }
}

// --- PageGuard ----------------------------------------------------------------------------

Status PageGuard::install(sqlite3* db) {
  // Neither the C interface nor SQL may load code into the process.
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  // No writable_schema, no journal_mode=OFF, no raw page writes, whoever asks.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // fts3_tokenizer(name, pointer) would make the host call any address SQL names.
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  // SQLITE_DBCONFIG_TRUSTED_SCHEMA stays on: the journal's CHECK constraints call
  // json_valid(), which this SQLite does not mark harmless.
  sqlite3_set_authorizer(db, &PageGuard::authorize, this);
  sqlite3_progress_handler(db, kProgressSteps, &PageGuard::progress, this);

  if (bindings_.empty()) {
    bindings_.reserve(kCostly.size());
    for (const Costly& function : kCostly) bindings_.push_back({this, &function});
  }
  // The journal's CHECK constraints call trim(): the replacements must be allowed there, as
  // the built-ins are, also with an untrusted schema.
  constexpr int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  for (Binding& binding : bindings_) {
    int rc = sqlite3_create_function_v2(db, binding.function->name, binding.function->args, flags, &binding,
                                        &PageGuard::call_costly, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      return Error(Code::internal,
                   std::string("cannot guard ") + binding.function->name + "(): " + sqlite3_errstr(rc));
    }
  }
  return {};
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
      refuse(std::string("refused: PRAGMA ") + valid_utf8(name) +
             (b ? " may not be changed" : " is not allowed"));
      return SQLITE_DENY;
    }
    case SQLITE_CREATE_VTABLE:
    case SQLITE_DROP_VTABLE:
      // Virtual table modules run C code on arguments from the SQL text (fts3 tokenize=...).
      refuse("refused: the page may not create or drop virtual tables");
      return SQLITE_DENY;
    case SQLITE_READ:
      if (listed(kInternalTables, a)) {
        refuse(std::string("refused: the page may not read ") + valid_utf8(a));
        return SQLITE_DENY;
      }
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      if (b && sqlite3_stricmp(b, "load_extension") == 0) {
        refuse("refused: the page may not load extensions");
        return SQLITE_DENY;
      }
      if (listed(kPointerFunctions, b)) {
        refuse(std::string("refused: the page may not call ") + valid_utf8(b) + "()");
        return SQLITE_DENY;
      }
      if (++function_calls_ > kFunctionCalls) {
        refuse("refused: a statement may call at most " + std::to_string(kFunctionCalls) + " functions");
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

bool PageGuard::expired() {
  return std::chrono::steady_clock::now() >= deadline_ || (watchdog_ && watchdog_->past_cut_off());
}

int PageGuard::progress(void* self) {
  auto& guard = *static_cast<PageGuard*>(self);
  if (!guard.running_ || !guard.expired()) return 0;
  guard.timed_out_ = true;
  return 1;
}

std::string PageGuard::too_costly(const Costly& function, int argc, sqlite3_value** argv, sqlite3* db) const {
  const std::string name = std::string(function.name) + "()";
  if (function.kind == Costly::format) {
    const auto limit = static_cast<unsigned long long>(limits_.value_bytes);
    if (format_work(argc, argv) <= limit) return {};
    return "refused: the widths and precisions of one " + name + " may add up to at most " +
           size_text(static_cast<std::size_t>(limit));
  }
  if (argc <= std::max(function.pattern, function.subject)) return {};
  const int pattern_bytes = sqlite3_value_bytes(argv[function.pattern]);
  // A LIKE or GLOB pattern over the connection's limit fails at once in the built-in.
  const bool matching = function.kind == Costly::characters && function.pattern == 0;
  if (matching && pattern_bytes > sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) return {};
  const auto pattern = static_cast<unsigned long long>(pattern_bytes);
  const auto subject = static_cast<unsigned long long>(sqlite3_value_bytes(argv[function.subject]));
  const unsigned long long budget = function.kind == Costly::compare ? kCompareWork : kCharacterWork;
  if (pattern == 0 || subject <= budget / pattern) return {};
  return "refused: " + name + " of a " + std::to_string(pattern) + "-byte pattern in a " +
         std::to_string(subject) + "-byte value would hold the database too long";
}

void PageGuard::call_costly(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto& binding = *static_cast<Binding*>(sqlite3_user_data(context));
  PageGuard& guard = *binding.guard;
  if (guard.running_) {
    // One statement may call these many times between two looks at the clock.
    if (guard.expired()) {
      guard.timed_out_ = true;
      sqlite3_result_error(context, "interrupted", -1);
      return;
    }
    std::string why = guard.too_costly(*binding.function, argc, argv, sqlite3_context_db_handle(context));
    if (!why.empty()) {
      guard.refuse(why);
      sqlite3_result_error(context, why.c_str(), -1);
      return;
    }
  }
  guard.call_builtin(context, *binding.function, argc, argv);
}

Statement* PageGuard::builtin_statement(const Costly& function, int argc) {
  auto key = std::make_pair(&function, argc);
  if (auto it = builtin_statements_.find(key); it != builtin_statements_.end()) return &it->second;
  if (!builtins_) {
    auto opened = Connection::open_memory();
    if (!opened) return nullptr;
    builtins_ = std::move(opened).value();
  }
  std::string sql = std::string("SELECT ") + function.name + "(";
  for (int i = 1; i <= argc; ++i) sql += (i > 1 ? ",?" : "?") + std::to_string(i);
  sql += ")";
  auto statement = prepare(builtins_.get(), sql, nullptr, SQLITE_PREPARE_PERSISTENT);
  if (!statement) return nullptr;
  return &builtin_statements_.emplace(key, std::move(statement).value()).first->second;
}

// The built-in itself, on the private connection with the calling connection's limits, so
// its result and its errors are exactly the built-in's.
void PageGuard::call_builtin(sqlite3_context* context, const Costly& function, int argc,
                             sqlite3_value** argv) {
  Statement* held = builtin_statement(function, argc);
  if (held == nullptr) {
    sqlite3_result_error(context, (std::string("cannot run ") + function.name + "()").c_str(), -1);
    return;
  }
  sqlite3_stmt* statement = held->get();
  sqlite3* db = sqlite3_context_db_handle(context);
  for (int limit : {SQLITE_LIMIT_LENGTH, SQLITE_LIMIT_LIKE_PATTERN_LENGTH}) {
    sqlite3_limit(builtins_.get(), limit, sqlite3_limit(db, limit, -1));
  }
  int rc = SQLITE_OK;
  for (int i = 0; i < argc && rc == SQLITE_OK; ++i) rc = sqlite3_bind_value(statement, i + 1, argv[i]);
  if (rc == SQLITE_OK) rc = sqlite3_step(statement);
  if (rc == SQLITE_ROW) {
    sqlite3_result_value(context, sqlite3_column_value(statement, 0));
  } else if (rc == SQLITE_TOOBIG) {
    sqlite3_result_error_toobig(context);
  } else if (rc == SQLITE_NOMEM) {
    sqlite3_result_error_nomem(context);
  } else {
    sqlite3_result_error(context, sqlite3_errmsg(builtins_.get()), -1);
  }
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
}

Result<Json> PageGuard::run(sqlite3* db, const std::function<Result<Json>()>& work) {
  running_ = true;
  timed_out_ = false;
  function_calls_ = 0;
  refusal_.clear();
  // Once the program is quitting, nothing runs past the cut-off; what is still queued after it
  // runs with its time already up: short saves finish, anything that loops stops at once.
  deadline_ = std::chrono::steady_clock::now() + limits_.time;
  if (watchdog_) deadline_ = watchdog_->bounded(deadline_);
  const int host_length = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, limits_.value_bytes);
  const int host_pattern = sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kLikePatternBytes);
  const int host_steps = sqlite3_limit(db, SQLITE_LIMIT_VDBE_OP, kProgramSteps);
  const Watchdog::Ticket ticket = watchdog_ ? watchdog_->arm(db, deadline_) : 0;

  Result<Json> result = work();
  const bool interrupted = watchdog_ && watchdog_->disarm(ticket);
  running_ = false;
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, host_length);
  sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, host_pattern);
  sqlite3_limit(db, SQLITE_LIMIT_VDBE_OP, host_steps);

  if (!result) {
    const Error& failure = result.error();
    if (timed_out_ || interrupted) {
      result =
          Error(Code::sql_interrupted, interrupted_text(limits_.time, watchdog_ && watchdog_->closing()));
    } else if (!refusal_.empty()) {
      result = Error(Code::sql_refused, refusal_);
    } else if (failure.sqlite == SQLITE_TOOBIG) {
      result = Error(Code::sql_refused, failure.message + " (one value may hold at most " +
                                            size_text(limits_.value_bytes) + ")");
    } else if (failure.sqlite == SQLITE_NOMEM) {
      // The program-size limit also ends in "out of memory".
      result = Error(Code::sql_refused, failure.message + " (a statement may compile to at most " +
                                            std::to_string(kProgramSteps) + " steps)");
    }
  }

  // Every call starts and ends outside a transaction, so a crash never loses an
  // acknowledged write and no call holds the file lock for the next.
  if (!sqlite3_get_autocommit(db)) {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (result) {
      result = Error(Code::sql_refused,
                     "refused: a statement may not leave a transaction open; it was rolled back");
    }
  }
  return result;
}

}  // namespace stillwren::sql
