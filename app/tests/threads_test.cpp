// The engine thread at work while other threads hammer the commands: the
// mailboxes keep their rules (the last patch wins, every trace frame is
// delivered once, at most 500 frames are kept) and no command waits for the
// engine. Run under the thread sanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "driver.hpp"
#include "engine_commands.hpp"
#include "epoch.hpp"
#include "midi/commands.hpp"
#include "shared.hpp"
#include "support/jack_peer.hpp"
#include "support/json_text.hpp"

namespace lumerand {
namespace {

using namespace std::chrono_literals;

std::string patch_text(float tempo) {
  Patch patch = Patch::make_default();
  patch.tempo = tempo;
  return patch.to_json();
}

TEST(EngineUnderLoad, MailboxesKeepTheirRulesWhileCommandsAndJackMidiRun) {
  setenv("LUMERAND_MIDI_API", "jack", 1);
  auto peer = test::JackPeer::open("lumerand-load");  // MIDI commands only with a JACK server

  auto shared = Shared::make();
  const uint64_t start_ms = ms_since_epoch();
  shared->driver.lock()->cursor_ms = start_ms;
  std::jthread engine([shared](std::stop_token stop) { run_engine(shared, stop); });

  std::atomic<bool> stop{false};
  std::atomic<bool> stop_polling{false};  // the pollers run until the engine has stopped
  std::atomic<std::size_t> frames_delivered{0};
  std::atomic<std::size_t> largest_trace{0};
  std::atomic<int> last_tempo{0};
  std::atomic<std::size_t> bad_answers{0};
  std::vector<std::jthread> threads;
  std::vector<std::jthread> pollers;

  threads.emplace_back([&] {  // the page's edits: set_patch on every change
    for (int tempo = 30; tempo < 300 && !stop; ++tempo) {
      if (!set_patch(*shared, patch_text(static_cast<float>(tempo)))) ++bad_answers;
      last_tempo = tempo;
      if (set_patch(*shared, "{\"tempo\": ]")) ++bad_answers;  // refused, changes nothing
      std::this_thread::sleep_for(2ms);
    }
  });
  threads.emplace_back([&] {
    while (!stop) {
      if (!restart(*shared)) ++bad_answers;
      std::this_thread::sleep_for(3ms);
    }
  });
  for (int poller = 0; poller < 2; ++poller) {
    pollers.emplace_back([&] {
      while (!stop_polling) {
        const std::string live = live_values(*shared).value();
        const std::size_t values = test::json_numbers(test::json_member(live, "trace")).size();
        if (values % kTraceFrameValues != 0) ++bad_answers;
        frames_delivered += values / kTraceFrameValues;
        std::size_t largest = largest_trace;
        while (values > largest && !largest_trace.compare_exchange_weak(largest, values)) {
        }
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop) {
      if (!engine_state(*shared).value().starts_with("{\"output\":")) ++bad_answers;
      std::this_thread::sleep_for(1ms);
    }
  });
  if (peer) {
    threads.emplace_back([&] {
      for (int i = 0; !stop; ++i) {
        if (!midi_choose(*shared, i % 2 ? std::optional(kVirtualPortLabel) : std::nullopt)) ++bad_answers;
        if (!midi_choose_input(shared, i % 3 ? std::optional(kVirtualPortLabel) : std::nullopt)) ++bad_answers;
        if (!midi_outputs() || !midi_inputs()) ++bad_answers;
      }
    });
    threads.emplace_back([&] {  // MIDI clock into whatever input is open
      while (!stop) {
        peer->send({0xF8});
        const auto ports = peer->program_ports(JackPortIsInput, "Vantorell Lumerand");
        for (const std::string& port : ports) peer->connect(peer->output_port(), port);
        std::this_thread::sleep_for(5ms);
      }
    });
  }

  // Watches how far the engine time lags the wall clock. The engine drops a
  // backlog of more than 250 ms (and its frames) by design; that can only
  // have happened if the lag seen at one look plus the time until the next
  // look ever exceeded 250 ms (a process starved by a busy machine).
  std::atomic<bool> engine_stopped{false};
  std::atomic<bool> backlog_possible{false};
  std::jthread watcher([&] {
    uint64_t previous_look = start_ms;  // when the engine time was exactly the wall clock
    uint64_t previous_lag = 0;
    while (true) {
      const bool stopped = engine_stopped;
      const uint64_t now = ms_since_epoch();
      const uint64_t cursor = shared->driver.lock()->cursor_ms;
      if (previous_lag + (now - previous_look) > kMaxBacklogMs) backlog_possible = true;
      previous_look = now;
      previous_lag = now > cursor ? now - cursor : 0;
      if (stopped) break;
      std::this_thread::sleep_for(1ms);
    }
  });

  std::this_thread::sleep_for(1500ms);
  stop = true;
  threads.clear();  // joins

  // The last patch posted is the one the engine runs.
  EXPECT_TRUE(test::wait_until([&] { return shared->driver.lock()->patch.tempo == static_cast<float>(last_tempo); },
                               2s));
  engine.request_stop();
  engine.join();
  engine_stopped = true;
  watcher.join();
  stop_polling = true;
  pollers.clear();

  const uint64_t end_ms = shared->driver.lock()->cursor_ms;
  frames_delivered += shared->trace_buffer.lock()->size() / kTraceFrameValues;
  const uint64_t frames_made = end_ms / 4 - start_ms / 4;  // without a dropped backlog
  if (backlog_possible) {
    RecordProperty("backlog_possible", 1);
    EXPECT_LE(frames_delivered.load(), frames_made) << "no frame twice";
  } else {
    EXPECT_EQ(frames_delivered.load(), frames_made) << "every frame once, none twice";
  }
  EXPECT_LE(largest_trace.load(), 500 * kTraceFrameValues);
  EXPECT_EQ(bad_answers.load(), 0u);
  EXPECT_LE(shared->driver.lock()->generation, static_cast<uint64_t>(last_tempo - 29));

  EXPECT_TRUE(midi_choose(*shared, std::nullopt).ok());
  EXPECT_TRUE(midi_choose_input(shared, std::nullopt).ok());
}

// While a stepping thread holds the driver lock (an output callback in the
// middle of a buffer), the commands still answer: none of them takes it.
TEST(EngineUnderLoad, CommandsDoNotWaitForTheDriver) {
  auto shared = Shared::make();
  std::optional<Locked<Driver>::Guard> held = shared->driver.lock();
  auto answers = std::async(std::launch::async, [&] {
    return set_patch(*shared, patch_text(100)).ok() && restart(*shared).ok() && live_values(*shared).ok() &&
           engine_state(*shared).ok() && midi_choose(*shared, std::nullopt).ok() &&
           midi_choose_input(shared, std::nullopt).ok();
  });
  const std::future_status status = answers.wait_for(5s);
  held.reset();  // lets a command that did wait finish
  ASSERT_EQ(status, std::future_status::ready) << "a command waited for the driver lock";
  EXPECT_TRUE(answers.get());
}

}  // namespace
}  // namespace lumerand
