#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "bridge/reply.h"
#include "error/error.h"
#include "sql/connection.h"

namespace stillwren::sql {

// Bounds on one statement from the page.
struct PageLimits {
  std::chrono::milliseconds time{5000};
  int value_bytes = 4 << 20;            // one text, blob or row
  std::size_t reply_bytes = 32u << 20;  // the rows of one select, as JSON text
};

// Interrupts connections whose page statement outlives its deadline. The progress handler
// only looks at the clock between loop steps, and SQLite stops a statement only where it
// looks; this thread makes sure it is asked to stop at the deadline all the same.
class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;
  using Ticket = std::uint64_t;

  Watchdog();
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Until disarm(), sqlite3_interrupt(db) once `deadline` has passed. Once the program is
  // quitting, no deadline lies past the cut-off.
  Ticket arm(sqlite3* db, Clock::time_point deadline);
  // True when the connection was interrupted. After it returns, `db` is never touched again.
  bool disarm(Ticket ticket);
  // The program is quitting: what runs now, or starts before the cut-off a short grace from
  // now, is interrupted at that cut-off at the latest, so a save under way still lands.
  void close();
  bool closing() const { return closing_.load(); }
  // Quitting, and the grace is over: statements starting now get no time at all.
  bool past_cut_off() const { return closing_.load() && Clock::now() >= cut_off_.load(); }
  // `deadline`, brought forward to the cut-off while quitting.
  Clock::time_point bounded(Clock::time_point deadline) const {
    return closing_.load() ? std::min(deadline, cut_off_.load()) : deadline;
  }
  static constexpr std::chrono::milliseconds kClosingGrace{2000};

 private:
  struct Entry {
    sqlite3* db;
    Clock::time_point deadline;
    bool fired;
  };
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::map<Ticket, Entry> armed_;
  Ticket next_ = 1;
  bool stopping_ = false;
  std::atomic<Clock::time_point> cut_off_{Clock::time_point::max()};
  std::atomic<bool> closing_{false};
  std::thread thread_;
};

// The rules for the page's SQL on one connection: the journal file is the only file it may
// reach, it may not switch off crash safety, it may not make the host run code or addresses
// it chose, and it may not hold the database for long. The rules apply only inside run(), so
// the host's own SQL (opening, migrations) is free.
class PageGuard {
 public:
  // `watchdog` (optional) must outlive the connections this guard is installed on.
  explicit PageGuard(PageLimits limits, Watchdog* watchdog = nullptr)
      : limits_(limits), watchdog_(watchdog) {}
  PageGuard(const PageGuard&) = delete;
  PageGuard& operator=(const PageGuard&) = delete;

  // Once per connection, right after opening it.
  Status install(sqlite3* db);
  // Runs one page statement; a refusal, the time limit or a transaction left open ends in an
  // error that says which (Code::sql_refused, Code::sql_interrupted).
  Result<Json> run(sqlite3* db, const std::function<Result<Json>()>& work);
  const PageLimits& limits() const { return limits_; }

  // A built-in function whose cost grows faster than its arguments; the guard puts its own
  // function in its place that checks the cost first (see page_guard.cpp).
  struct Costly;

 private:
  static int authorize(void* self, int action, const char* a, const char* b, const char* db, const char* via);
  static int progress(void* self);
  static void call_costly(sqlite3_context* context, int argc, sqlite3_value** argv);
  int check(int action, const char* a, const char* b);
  void refuse(std::string why);
  bool expired();
  std::string too_costly(const Costly& function, int argc, sqlite3_value** argv, sqlite3* db) const;
  void call_builtin(sqlite3_context* context, const Costly& function, int argc, sqlite3_value** argv);
  Statement* builtin_statement(const Costly& function, int argc);

  struct Binding {
    PageGuard* guard;
    const Costly* function;
  };

  PageLimits limits_;
  Watchdog* watchdog_;
  bool running_ = false;
  bool timed_out_ = false;
  int function_calls_ = 0;
  std::string refusal_;
  std::chrono::steady_clock::time_point deadline_{};
  std::vector<Binding> bindings_;
  // The built-ins behind the costly functions, on a private in-memory connection.
  Connection builtins_;
  std::map<std::pair<const Costly*, int>, Statement> builtin_statements_;
};

// "4 MiB", or the bytes when the size is no whole number of MiB.
std::string size_text(std::size_t bytes);

}  // namespace stillwren::sql
