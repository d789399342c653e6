#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include <sqlite3.h>

#include "bridge/reply.h"

namespace stillwren::sql {

// Bounds on one statement from the page.
struct PageLimits {
  std::chrono::milliseconds time{5000};
  int value_bytes = 4 << 20;              // one text, blob or row
  std::size_t reply_bytes = 32u << 20;    // the rows of one select, as JSON text
};

// The rules for the page's SQL on one connection: the journal file is the only file it may
// reach, it may not switch off crash safety, and it may not hold the database for long.
// The rules apply only inside run(), so the host's own SQL (opening, migrations) is free.
class PageGuard {
 public:
  explicit PageGuard(PageLimits limits) : limits_(limits) {}
  PageGuard(const PageGuard&) = delete;
  PageGuard& operator=(const PageGuard&) = delete;

  // Once per connection, right after opening it.
  void install(sqlite3* db);
  // Runs one page statement; a refusal, the time limit or a transaction left open ends in a
  // SqlError that says which.
  Json run(sqlite3* db, const std::function<Json()>& work);
  const PageLimits& limits() const { return limits_; }

 private:
  static int authorize(void* self, int action, const char* a, const char* b, const char* db, const char* via);
  static int progress(void* self);
  int check(int action, const char* a, const char* b);
  void refuse(std::string why);

  PageLimits limits_;
  bool running_ = false;
  bool timed_out_ = false;
  std::string refusal_;
  std::chrono::steady_clock::time_point deadline_{};
};

// "4 MiB", or the bytes when the size is no whole number of MiB.
std::string size_text(std::size_t bytes);

}  // namespace stillwren::sql
