#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace stillwren::sql {

// One thread running tasks in the order they were posted. A database connection is used only
// from its worker, so statements of one database never overlap.
class Worker {
 public:
  Worker();
  ~Worker();  // runs what is still queued, then joins
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void post(std::function<void()> task);
  // Idempotent; after it returns every posted task has run.
  void stop();

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace stillwren::sql
