// For tests of files that must never make a read wait: runs a read on a
// thread of its own and reports whether it returned in time. A read that is
// still waiting on a FIFO after the grace period is set free by opening the
// FIFO for writing once, so that the test ends (and fails) instead of hanging.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

namespace lumerand::test {

// True when `read` returned within `grace`; `fifo` is the FIFO it may wait on.
inline bool returns_without_waiting(const std::function<void()>& read, const std::filesystem::path& fifo,
                                    std::chrono::seconds grace = std::chrono::seconds(10)) {
  std::packaged_task<void()> task(read);
  std::future<void> done = task.get_future();
  std::thread reader(std::move(task));
  const bool in_time = done.wait_for(grace) == std::future_status::ready;
  while (done.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) ::close(writer);
  }
  reader.join();
  return in_time;
}

}  // namespace lumerand::test
