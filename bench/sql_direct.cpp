// The same statement the page sends over the bridge, run straight through the sqlite3 C API:
// the floor that the bridge round trip is compared with.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sql_direct <database file>\n");
    return 2;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) return 1;
  const char* sql = "SELECT value FROM settings WHERE key = $1";
  std::vector<double> us;
  for (int i = 0; i < 1000; ++i) {
    auto start = std::chrono::steady_clock::now();
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, "bench", -1, SQLITE_STATIC);
    while (sqlite3_step(stmt) == SQLITE_ROW) (void)sqlite3_column_text(stmt, 0);
    sqlite3_finalize(stmt);
    us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(us.begin(), us.end());
  std::printf("{\"p50_us\": %.1f, \"p99_us\": %.1f}\n", us[499], us[989]);
  sqlite3_close(db);
  return 0;
}
