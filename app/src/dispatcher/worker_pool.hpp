// WorkerPool: the small runtime on which the asynchronous commands run. A
// fixed number of threads, all carrying the name the pool was made with
// ("lumerand-worker" unless another is given, as "lumerand-files" for the
// file commands), take tasks from one queue in the order they came (a pool
// of one thread runs them one after another); a task may wait (a device
// list, a settings change, the network) without holding up the thread that
// delivers calls. Destroying the pool runs every task still queued, then
// joins the threads, so no task that was accepted is dropped.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumerand {

class WorkerPool {
 public:
  static constexpr std::size_t kDefaultThreads = 4;

  // `name` is every thread's name, at most 15 characters: Linux refuses a
  // longer one, and the threads then keep the name of the process.
  explicit WorkerPool(std::size_t threads = kDefaultThreads, const char* name = "lumerand-worker");
  ~WorkerPool();

  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues the task; false (and the task dropped unrun) once the pool is
  // being destroyed. A task that throws ends itself, not its thread.
  bool submit(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace lumerand
