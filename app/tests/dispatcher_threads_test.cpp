// The dispatcher under many threads at once: asynchronous calls from many
// delivering threads, mixed with synchronous ones, are each answered exactly
// once, also when the worker pool is destroyed with calls still queued.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dispatcher/dispatcher.hpp"
#include "dispatcher/worker_pool.hpp"
#include "shared.hpp"
#include "support/dispatch.hpp"

namespace lumerand {
namespace {

// One call's answers: how many arrived and whether the first was the one
// expected for its command.
struct Tally {
  std::atomic<int> answers{0};
  std::atomic<bool> right{false};
};

TEST(DispatcherThreads, ManyConcurrentAsynchronousCallsAreEachAnsweredExactlyOnce) {
  constexpr int kThreads = 16;
  constexpr int kCallsPerThread = 200;
  struct Kind {
    const char* name;
    const char* args;
    const char* answer;  // the error text each one answers
  };
  const Kind kinds[] = {
      {"update_check", "{}", "no updater is configured"},
      {"update_install", "{}", "There's no update to install"},
      {"midi_choose", "{\"name\":5}",
       "invalid args `name` for command `midi_choose`: invalid type: integer `5`, expected a string"},
      {"engine_state", "{}", nullptr},  // synchronous: answered on the delivering thread
  };

  test::TempFolder documents;
  std::vector<Tally> tallies(kThreads * kCallsPerThread);
  {
    WorkerPool workers;
    const Managed managed{std::make_shared<AppState>(AppState{Shared::make()}), std::make_shared<Pending>(),
                          std::make_shared<test::TestApp>(documents.path(), documents.path()), &workers};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
      callers.emplace_back([&, t] {
        for (int i = 0; i < kCallsPerThread; ++i) {
          Tally& tally = tallies[t * kCallsPerThread + i];
          const Kind& kind = kinds[(t + i) % std::size(kinds)];
          Call call(kind.name, kind.args, [&tally, &kind](Result<std::string> result) {
            const bool right = kind.answer == nullptr ? result.ok() : !result.ok() && result.error() == kind.answer;
            if (tally.answers.fetch_add(1) == 0) tally.right = right;
          });
          EXPECT_TRUE(invoke_handler(call, managed));
        }
      });
    }
    for (std::thread& caller : callers) caller.join();
    // The pool goes here with calls still queued: it runs them before it ends.
  }
  int wrong = 0;
  for (const Tally& tally : tallies) {
    EXPECT_EQ(tally.answers.load(), 1);
    if (!tally.right) ++wrong;
  }
  EXPECT_EQ(wrong, 0);
}

TEST(DispatcherThreads, DestroyingThePoolRunsEveryQueuedTask) {
  std::atomic<int> ran{0};
  {
    WorkerPool workers(1);
    ASSERT_TRUE(workers.submit([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }));
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(workers.submit([&ran] { ++ran; }));
  }
  EXPECT_EQ(ran.load(), 100);
}

TEST(DispatcherThreads, ATaskThatThrowsLeavesItsWorkerRunning) {
  std::atomic<int> ran{0};
  {
    WorkerPool workers(1);
    ASSERT_TRUE(workers.submit([] { throw std::runtime_error("lost"); }));
    ASSERT_TRUE(workers.submit([&ran] { ++ran; }));
  }
  EXPECT_EQ(ran.load(), 1);
}

}  // namespace
}  // namespace lumerand
