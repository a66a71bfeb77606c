// The stream callbacks without a device: the output callback steps the engine
// by audio time, renders its frames, records the time it held the driver lock
// and rebuilds the lanes once per new patch, and holds its values when the
// lock is busy; the input callback's Schmitt trigger, edge times, reset order
// and CV inputs. Neither allocates, frees or waits for a lock, from the
// program's start-up state on.
#include "interface/callbacks.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <string>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "engine_commands.hpp"
#include "epoch.hpp"
#include "shared.hpp"
#include "support/alloc_counter.hpp"
#include "support/patches.hpp"

namespace lumerand::interface {
namespace {

constexpr float kNotWritten = std::numeric_limits<float>::quiet_NaN();

// A constant CV of `volts` (range -5 to 5 V, no routes) on channel `channel`.
Output cv_at(float volts, uint8_t channel) {
  Output o;
  o.offset = volts / 5.0f;  // bipolar: value (offset + 1) / 2 across -5 to 5 V
  o.dest.kind = Dest::Kind::Cv;
  o.dest.port = test::channel_port(channel);
  return o;
}

// A gate of 5 V on channel `channel`, held on when `on`.
Output gate_at(bool on, uint8_t channel) {
  Output o;
  o.bipolar = false;
  o.offset = on ? 0.75f : 0.25f;  // against the threshold 0.5
  o.dest.kind = Dest::Kind::Gate;
  o.dest.port = test::channel_port(channel);
  return o;
}

float sample_at(const std::vector<float>& buffer, std::size_t frame, std::size_t channel, std::size_t channels) {
  return buffer[frame * channels + channel];
}

class RenderTest : public testing::Test {
 protected:
  void install(Patch patch) {
    post_patch(*shared, std::move(patch));
  }

  uint64_t cursor() { return shared->driver.lock()->cursor_ms; }

  // Renders one buffer of `frames` frames, every sample first marked unwritten.
  std::vector<float> render_frames(std::size_t frames) {
    std::vector<float> buffer(frames * renderer.channels, kNotWritten);
    render(*shared, renderer, generation, buffer);
    return buffer;
  }

  std::shared_ptr<Shared> shared = Shared::make();
  Renderer renderer{std::nullopt, 4, 48000};
  uint64_t generation = kNoGeneration;
};

TEST_F(RenderTest, StepsTheEngineOncePerWholeMillisecondOfAudio) {
  struct Case {
    uint32_t rate;
    std::size_t frames;  // per buffer
    std::size_t buffers;
    uint64_t steps;      // in all
  };
  const Case cases[] = {
      {48000, 48, 1, 1},       // one millisecond
      {48000, 47, 1, 0},       // not quite
      {48000, 512, 3, 32},     // 10 or 11 per buffer, 32 over three
      {44100, 450, 10, 102},   // 44 or 45 frames a step: 102.04 ms
      {96000, 1, 1000, 10},    // single frames carry the fraction: 10.42 ms
      {8000, 16, 1, 2},        // several steps in one buffer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.buffers << " x " << c.frames << " frames");
    renderer = Renderer(std::nullopt, 2, c.rate);
    const uint64_t before = cursor();
    for (std::size_t b = 0; b < c.buffers; ++b) render_frames(c.frames);
    EXPECT_EQ(cursor() - before, c.steps);
    EXPECT_LT(renderer.ms_since_step(), 1.0);
  }
}

TEST_F(RenderTest, AFiveHundredTwelveFrameBufferStepsTenOrElevenTimes) {
  for (int b = 0; b < 6; ++b) {
    const uint64_t before = cursor();
    render_frames(512);
    const uint64_t steps = cursor() - before;
    EXPECT_TRUE(steps == 10 || steps == 11) << steps;
  }
}

TEST_F(RenderTest, WritesTheRenderersFramesWithTheEnginesValues) {
  install(test::patch_of({}, {cv_at(2.0f, 1), gate_at(true, 2), gate_at(false, 3)}));
  // The first two milliseconds glide up from the values before the first step.
  render_frames(150);
  const std::vector<float> buffer = render_frames(97);
  const std::size_t frames = 97;
  for (std::size_t k = 0; k < frames; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(sample_at(buffer, k, 0, 4), 0.0f);  // no lane
    EXPECT_FLOAT_EQ(sample_at(buffer, k, 1, 4), 0.2f);
    EXPECT_EQ(sample_at(buffer, k, 2, 4), 0.5f);
    EXPECT_EQ(sample_at(buffer, k, 3, 4), 0.0f);
  }

  // A buffer whose last frame is short: what fits is written, nothing beyond.
  std::vector<float> partial(4 * 2 + 3, kNotWritten);
  std::vector<float> guarded(partial.size() + 4, kNotWritten);
  render(*shared, renderer, generation, std::span(guarded).first(partial.size()));
  for (std::size_t i = 0; i < partial.size(); ++i) EXPECT_FALSE(std::isnan(guarded[i])) << i;
  for (std::size_t i = partial.size(); i < guarded.size(); ++i) EXPECT_TRUE(std::isnan(guarded[i])) << i;
  EXPECT_EQ(guarded[8 + 2], 0.5f);
}

TEST_F(RenderTest, GlidesBetweenEngineStepsAcrossTheMillisecond) {
  renderer = Renderer(std::nullopt, 1, 48000);
  install(test::patch_of({}, {cv_at(4.0f, 0)}));
  const std::vector<float> buffer = render_frames(200);
  // Until the first step (after 48 frames) the engine's values are 0 (-5 V);
  // over the next millisecond the CV glides to 4 V, where it stays.
  for (std::size_t k = 0; k < 47; ++k) EXPECT_EQ(buffer[k], -0.5f) << k;
  for (std::size_t k = 50; k < 95; ++k) EXPECT_GT(buffer[k], buffer[k - 1]) << k;
  EXPECT_NEAR(buffer[72], -0.05f, 0.03f);
  for (std::size_t k = 97; k < 200; ++k) EXPECT_FLOAT_EQ(buffer[k], 0.4f) << k;
}

TEST_F(RenderTest, RecordsTheTimeItHeldTheLockAndPublishesTheEngine) {
  install(test::patch_of({test::constant(0.3f)}, {cv_at(1.0f, 0)}, {test::to_output(0, 0, 0, 1.0f)}));
  const uint64_t before = ms_since_epoch();
  render_frames(256);
  const uint64_t after = ms_since_epoch();
  const uint64_t recorded = shared->last_render_ms.load();
  EXPECT_GE(recorded, before);
  EXPECT_LE(recorded, after);

  const LiveValues live = *shared->live_readout.lock();
  auto driver = shared->driver.lock();
  EXPECT_EQ(live.outputs, driver->engine.outputs());
  EXPECT_EQ(live.sources, driver->engine.taps());
  EXPECT_EQ(renderer.engine_values(), driver->engine.outputs());
}

TEST_F(RenderTest, HoldsItsValuesWithoutSteppingWhileTheDriverLockIsBusy) {
  install(test::patch_of({}, {cv_at(3.0f, 0), gate_at(true, 1)}));
  render_frames(150);
  const std::vector<float> before = render_frames(48);
  const uint64_t rendered_at = shared->last_render_ms.load();
  const uint64_t steps_before = cursor();
  const double fraction = renderer.ms_since_step();

  std::vector<float> busy;
  {
    auto held = shared->driver.lock();  // the engine thread is stepping
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::thread audio([&] { busy = render_frames(512); });
    audio.join();
  }
  EXPECT_EQ(cursor(), steps_before);
  EXPECT_EQ(shared->last_render_ms.load(), rendered_at);
  EXPECT_EQ(renderer.ms_since_step(), fraction);
  ASSERT_EQ(busy.size(), 512u * 4);
  for (std::size_t k = 0; k < 512; ++k) {
    for (std::size_t c = 0; c < 4; ++c) ASSERT_EQ(sample_at(busy, k, c, 4), sample_at(before, 47, c, 4)) << k;
  }
}

TEST_F(RenderTest, BuildsTheLanesOncePerNewPatch) {
  install(test::patch_of({}, {cv_at(1.0f, 0), gate_at(true, 1)}));
  render_frames(48);
  EXPECT_EQ(renderer.lanes.size(), 2u);

  // Later buffers of the same patch leave the lanes alone.
  renderer.lanes.clear();
  render_frames(48);
  EXPECT_TRUE(renderer.lanes.empty());

  install(test::patch_of({}, {cv_at(1.0f, 2)}));
  render_frames(48);
  ASSERT_EQ(renderer.lanes.size(), 1u);
  EXPECT_EQ(renderer.lanes[0].target, 2u);
  EXPECT_EQ(generation, shared->driver.lock()->generation);
}

TEST_F(RenderTest, TheFirstBufferBuildsTheLanesOfTheRunningPatch) {
  // A patch installed before the stream opened, with no new one pending.
  install(test::patch_of({}, {cv_at(1.0f, 3)}));
  {
    auto driver = shared->driver.lock();
    driver->update(*shared);
  }
  render_frames(48);
  ASSERT_EQ(renderer.lanes.size(), 1u);
  EXPECT_EQ(renderer.lanes[0].target, 3u);
}

// The real-time promise from the program's own start-up state: nothing is
// reserved or installed by the test. While the output callback runs on one
// thread and the input callback follows a 96 ppqn CV clock on another, the
// page's commands arrive on this one: hex-field and cells patches, restarts,
// and polls with long gaps between them. Neither callback allocates, frees or
// calls a lock that may wait, and the patches still arrive.
TEST(CallbacksRealTime, NeitherAllocatesNorWaitsFromStartUp) {
  auto shared = Shared::make();
  // As the interface thread sets up a CV clock, before the input stream runs.
  shared->clock_follower.put(ClockFollower::make(96, true));
  shared->cv_clock_active.store(true);

  std::vector<std::string> patches;
  for (Motion motion : {Motion::Rain, Motion::Cells, Motion::Wave, Motion::Drift}) {
    Patch patch = test::chaos_patch();
    for (std::size_t i = 0; i < 6; ++i) patch.sources[i] = test::field(motion, 2.0f + static_cast<float>(i));
    patch.outputs.push_back(cv_at(1.0f, 0));
    patch.outputs.push_back(gate_at(true, 1));
    patch.tempo = 100.0f + static_cast<float>(patches.size());
    patches.push_back(patch.to_json());
  }

  constexpr int kBuffers = 3000;  // 16 s of audio at 256 frames, 48 kHz
  constexpr std::size_t kLeastPatches = 20;
  std::atomic<int> rendered{0};
  // The callbacks run until the page below is done as well, however the
  // machine shares its time between them.
  std::atomic<bool> page_done{false};
  struct Audit {
    std::size_t allocations = 0, releases = 0, waits = 0;
  };
  Audit output_audit, input_audit;

  std::thread output([&] {
    Renderer renderer(std::nullopt, 4, 48000);
    uint64_t generation = kNoGeneration;
    std::vector<float> buffer(256 * 4);
    test::AllocationCounter counter;
    const std::size_t waits = waiting_lock_calls();
    for (int b = 0; b < kBuffers || !page_done.load(); ++b) {
      render(*shared, renderer, generation, buffer);
      rendered.store(b + 1);
    }
    output_audit = {counter.count(), counter.releases(), waiting_lock_calls() - waits};
  });
  std::thread input([&] {
    Edges edges;
    edges.channels = 2;
    edges.period = 1.0 / 48000;
    edges.clock = CvClock{0, 96.0f, std::nullopt};
    std::vector<float> buffer(256 * 2, 0.0f);
    for (std::size_t k = 0; k < 256; k += 32) buffer[k * 2] = 0.5f;  // 8 pulses per buffer
    test::AllocationCounter counter;
    const std::size_t waits = waiting_lock_calls();
    while (rendered.load() < kBuffers || !page_done.load()) edges.read(*shared, buffer);
    input_audit = {counter.count(), counter.releases(), waiting_lock_calls() - waits};
  });

  // Waits until the output callback has rendered twice more, so that it has
  // taken the patch just posted.
  const auto let_the_output_take_it = [&] {
    const int seen = rendered.load();
    while (rendered.load() < seen + 2) std::this_thread::yield();
  };
  // The page: a patch, a restart now and then, and a poll, every millisecond
  // in the first half (and for at least kLeastPatches patches); then
  // nothing, so the trace list fills and empties.
  for (std::size_t i = 0; i < kLeastPatches || rendered.load() < kBuffers / 2; ++i) {
    ASSERT_TRUE(set_patch(*shared, patches[i % patches.size()]));
    if (i % 7 == 0) {
      ASSERT_TRUE(restart(*shared));
    }
    ASSERT_TRUE(live_values(*shared));
    let_the_output_take_it();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(set_patch(*shared, patches[1]));
  let_the_output_take_it();
  page_done.store(true);
  output.join();
  input.join();

  EXPECT_EQ(output_audit.allocations, 0u);
  EXPECT_EQ(output_audit.releases, 0u);
  EXPECT_EQ(output_audit.waits, 0u);
  EXPECT_EQ(input_audit.allocations, 0u);
  EXPECT_EQ(input_audit.releases, 0u);
  EXPECT_EQ(input_audit.waits, 0u);

  auto driver = shared->driver.lock();
  EXPECT_GT(driver->generation, 10u) << "the posted patches were installed";
  EXPECT_EQ(driver->patch.tempo, 101.0f) << "the last one among them";
  EXPECT_EQ(shared->clock_follower.lock()->ticks.size(), 97u) << "the 96 ppqn history filled";
  EXPECT_LE(shared->trace_buffer.lock()->size(), kTraceRoom);
}

// The output callback with the driver lock held elsewhere renders from the
// values it holds, again without allocating or waiting.
TEST_F(RenderTest, AllocatesNothingWithoutTheLock) {
  render_frames(256);
  auto held = shared->driver.lock();
  std::vector<float> buffer(256 * 4);
  std::size_t allocations = 0, waits = 0;
  std::thread audio([&] {
    test::AllocationCounter counter;
    const std::size_t before = waiting_lock_calls();
    render(*shared, renderer, generation, buffer);
    allocations = counter.count();
    waits = waiting_lock_calls() - before;
  });
  audio.join();
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(waits, 0u);
}

// ---- input callback ----

float cv_input(Shared& shared, std::size_t slot) {
  return std::bit_cast<float>(shared.cv_input_values[slot].load());
}

CvClock clock_on(uint16_t channel, std::optional<uint16_t> reset = std::nullopt) {
  CvClock clock;
  clock.channel = channel;
  clock.reset = reset;
  return clock;
}

Edges edges_of(std::size_t channels, std::optional<CvClock> clock, double rate = 48000) {
  Edges edges;
  edges.channels = channels;
  edges.period = 1.0 / rate;
  edges.clock = clock;
  return edges;
}

class EdgesTest : public testing::Test {
 protected:
  // A follower that keeps enough pulses to count every edge of a test.
  void SetUp() override { shared->clock_follower.put(ClockFollower::make(48, false)); }

  std::size_t ticks() { return shared->clock_follower.lock()->ticks.size(); }

  std::shared_ptr<Shared> shared = Shared::make();
};

TEST_F(EdgesTest, ASchmittTriggerCountsRisingEdgesOnly) {
  struct Case {
    const char* what;
    std::vector<float> clock;  // the clock channel, frame by frame
    std::size_t edges;
  };
  const Case cases[] = {
      {"exactly 1 V is not high", {0.0f, 0.1f, 0.0f, 0.1f}, 0},
      {"just above 1 V is", {0.0f, 0.1001f}, 1},
      {"high from the first frame", {0.5f, 0.5f}, 1},
      {"a falling edge is not a pulse", {0.5f, 0.0f, 0.0f}, 1},
      {"must fall below 0.5 V to count again", {0.2f, 0.06f, 0.2f}, 1},
      {"exactly 0.5 V is still high", {0.2f, 0.05f, 0.2f}, 1},
      {"below 0.5 V it counts again", {0.2f, 0.0499f, 0.2f}, 2},
      {"negative voltages are low", {-1.0f, 0.3f, -1.0f, 0.3f}, 2},
      {"three pulses", {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Edges edges = edges_of(2, clock_on(1));
    std::vector<float> samples;
    for (float x : c.clock) samples.insert(samples.end(), {0.9f, x});  // channel 0 is busy but not the clock
    edges.read(*shared, samples);
    EXPECT_EQ(ticks(), c.edges);
  }
}

TEST_F(EdgesTest, EdgeTimesCountBackFromTheEndOfTheBuffer) {
  Edges edges = edges_of(1, clock_on(0), 1000.0);  // 1 ms per frame
  std::vector<float> samples(100, 0.0f);
  samples[10] = samples[11] = 1.0f;
  samples[60] = 1.0f;
  const double before = seconds_since_epoch();
  edges.read(*shared, samples);
  const double after = seconds_since_epoch();

  const std::vector<double> times = shared->clock_follower.lock()->ticks;
  ASSERT_EQ(times.size(), 2u);
  // The buffer ends at the time of the call: frame k is 100 - k ms before it.
  EXPECT_GE(times[0], before - 0.090 - 1e-9);
  EXPECT_LE(times[0], after - 0.090 + 1e-9);
  EXPECT_NEAR(times[1] - times[0], 0.050, 1e-9);
}

TEST_F(EdgesTest, APulseAcrossTwoBuffersCountsOnce) {
  Edges edges = edges_of(1, clock_on(0));
  edges.read(*shared, std::vector<float>{0.0f, 0.0f, 0.8f, 0.8f});
  edges.read(*shared, std::vector<float>{0.8f, 0.8f, 0.0f, 0.0f});
  EXPECT_EQ(ticks(), 1u);
  edges.read(*shared, std::vector<float>{0.8f});
  EXPECT_EQ(ticks(), 2u);
}

TEST_F(EdgesTest, KeepsThirtyTwoEdgesOfABuffer) {
  Edges edges = edges_of(1, clock_on(0));
  std::vector<float> samples;
  for (int pulse = 0; pulse < 40; ++pulse) samples.insert(samples.end(), {0.5f, 0.5f, 0.0f});
  edges.read(*shared, samples);
  EXPECT_EQ(ticks(), 32u);
  EXPECT_FALSE(edges.clock_high);  // the trigger followed every frame
}

TEST_F(EdgesTest, AResetInTheSameBufferComesBeforeTheClock) {
  {
    auto follower = shared->clock_follower.lock();
    *follower = ClockFollower::make(4, true);
    follower->playing = true;
    follower->position = 5.0;
    follower->ticks = {seconds_since_epoch() - 0.01};
  }
  Edges edges = edges_of(3, clock_on(0, 2));
  // The clock rises at frame 1, the reset only at frame 3.
  edges.read(*shared, std::vector<float>{0, 0, 0, /**/ 1, 0, 0, /**/ 0, 0, 0, /**/ 0, 0, 1});
  auto follower = shared->clock_follower.lock();
  EXPECT_EQ(follower->position, 0.0);
  EXPECT_TRUE(follower->playing);
  EXPECT_FALSE(follower->start_pending);  // the pulse started it after the reset
  EXPECT_TRUE(edges.reset_high);
}

TEST_F(EdgesTest, AResetAloneMakesAStartPending) {
  Edges edges = edges_of(2, clock_on(0, 1));
  edges.read(*shared, std::vector<float>{0, 0.05f, 0, 0.3f, 0, 0.3f});
  auto follower = shared->clock_follower.lock();
  EXPECT_TRUE(follower->start_pending);
  EXPECT_TRUE(follower->ticks.empty());
}

TEST_F(EdgesTest, AClockOrResetChannelBeyondTheStreamNeverFires) {
  for (uint16_t channel : {2, 3, 1000}) {
    SCOPED_TRACE(channel);
    SetUp();
    Edges edges = edges_of(2, clock_on(channel, channel));
    edges.read(*shared, std::vector<float>(64, 1.0f));
    EXPECT_EQ(ticks(), 0u);
    EXPECT_FALSE(shared->clock_follower.lock()->start_pending);
  }
}

TEST_F(EdgesTest, WithoutAClockNothingReachesTheFollower) {
  Edges edges = edges_of(1, std::nullopt);
  edges.read(*shared, std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f});
  EXPECT_EQ(ticks(), 0u);
  EXPECT_EQ(cv_input(*shared, 0), 1.0f);  // the CV input is still kept
}

TEST_F(EdgesTest, TheLastFrameBecomesTheCvInputs) {
  struct Case {
    const char* what;
    std::size_t channels;
    std::size_t samples;
    std::size_t written;  // slots 0 to written - 1
    std::size_t first;    // the sample that lands in slot 0
  };
  const Case cases[] = {
      {"three channels", 3, 12, 3, 9},
      {"forty channels: only 32 slots", 40, 80, 32, 40},
      {"a short last frame", 3, 7, 1, 6},
      {"one channel", 1, 5, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (auto& slot : shared->cv_input_values) slot.store(std::bit_cast<uint32_t>(-7.0f));
    std::vector<float> samples(c.samples);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i) / 100.0f;
    Edges edges = edges_of(c.channels, clock_on(0));
    edges.read(*shared, samples);
    for (std::size_t slot = 0; slot < kCvInputCount; ++slot) {
      const float expected = slot < c.written ? samples[c.first + slot] : -7.0f;
      EXPECT_EQ(cv_input(*shared, slot), expected) << slot;
    }
  }
  // An empty buffer changes nothing.
  shared->cv_input_values[0].store(std::bit_cast<uint32_t>(-7.0f));
  Edges edges = edges_of(3, clock_on(0));
  edges.read(*shared, std::span<const float>());
  EXPECT_EQ(cv_input(*shared, 0), -7.0f);
}

TEST_F(EdgesTest, AllocatesNothing) {
  Edges edges = edges_of(8, clock_on(0, 1));
  std::vector<float> samples(256 * 8, 0.0f);
  for (std::size_t k = 0; k < 256; k += 8) samples[k * 8] = 1.0f;  // 32 pulses
  samples[100 * 8 + 1] = 1.0f;                                      // and a reset
  {
    auto follower = shared->clock_follower.lock();
    *follower = ClockFollower::make(24, true);
  }
  test::AllocationCounter counter;
  for (int b = 0; b < 10; ++b) edges.read(*shared, samples);
  EXPECT_EQ(counter.count(), 0u);
  EXPECT_GT(ticks(), 0u);
}

}  // namespace
}  // namespace lumerand::interface
