// The real-time promise: Engine::step, set_inputs and resend allocate nothing
// on any patch (every shape and generator kind, quantized and held note
// outputs, 14-bit CC, a full event list); restart allocates nothing where no
// generator is made again; committing a prepared patch allocates and frees
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "engine/engine.hpp"
#include "support/alloc_counter.hpp"
#include "support/patches.hpp"

namespace lumerand {
namespace {

using test::AllocationCounter;

// The busy patch's outputs and routes with a source of every shape: the nine
// generator kinds, cvIn, drawn and the periodic and random shapes.
Patch every_kind_patch() {
  Patch p = test::busy_patch();
  for (int kind = 0; kind < 6; ++kind) p.sources[static_cast<std::size_t>(kind)] = test::field(static_cast<Motion>(kind), 1.5f);
  p.sources[6] = test::source(Shape::Kind::Pendulum, 0.7f);
  p.sources[7] = test::source(Shape::Kind::Lorenz, 0.9f);
  p.sources[8] = test::source(Shape::Kind::Wander, 1.1f);
  p.sources[9] = test::source(Shape::Kind::CvIn);
  p.sources[9].a = 0.2f;
  p.sources[10].rough = 0.5f;
  return p;
}

// Steps n blocks of 4 through free running, stopped and playing clocks.
void exercise(Engine& engine, EventList& events, int blocks) {
  for (int block = 0; block < blocks; ++block) {
    ClockInfo clock;
    if (block % 300 >= 100) clock.tempo = 133.0f;
    if (block % 300 >= 150) clock.beats = 4.0 + 0.01 * block;
    if (block % 500 == 0) events.clear();  // now and then the list runs full
    engine.step(4, clock, events);
  }
}

TEST(EngineRealtime, StepAllocatesNothingOnAnyPatch) {
  for (const Patch& patch : {Patch::make_default(), test::busy_patch(), every_kind_patch(), test::chaos_patch()}) {
    Engine engine(patch);
    EventList events(8192);
    std::vector<float> inputs(32, 0.3f);
    AllocationCounter counter;
    exercise(engine, events, 2500);
    engine.set_inputs(inputs);
    engine.resend();
    exercise(engine, events, 500);
    EXPECT_EQ(counter.count(), 0u);
  }
}

TEST(EngineRealtime, RestartAllocatesNothingWithoutGenerators) {
  Engine engine(test::busy_patch());
  EventList events(8192);
  exercise(engine, events, 100);
  AllocationCounter counter;
  engine.restart();
  exercise(engine, events, 100);
  EXPECT_EQ(counter.count(), 0u);
}

// A prepared installation commits without allocating or freeing, whatever it
// keeps, makes or drops: every generator kind comes and goes, hex fields among
// them, and the route groups and note quantizers change each time.
TEST(EngineRealtime, CommitPatchAllocatesAndFreesNothing) {
  Patch shifted = every_kind_patch();
  std::rotate(shifted.sources.begin(), shifted.sources.begin() + 1, shifted.sources.end());
  const std::vector<Patch> patches = {every_kind_patch(), shifted,        test::chaos_patch(),
                                      test::busy_patch(), every_kind_patch(), Patch::make_default(),
                                      shifted};
  Engine engine(Patch::make_default());
  EventList events(8192);
  for (const Patch& patch : patches) {
    std::unique_ptr<Engine::Installation> next = Engine::prepare_patch(patch);
    {
      AllocationCounter counter;
      engine.commit_patch(*next);
      exercise(engine, events, 50);
      EXPECT_EQ(counter.count(), 0u);
      EXPECT_EQ(counter.releases(), 0u);
    }
    EXPECT_EQ(engine.patch().sources.size(), 16u);
  }
}

// The counter itself sees an installation's allocations, so the zeros above
// mean something.
TEST(EngineRealtime, TheCounterSeesAnInstallation) {
  Engine engine(Patch::make_default());
  const Patch patch = every_kind_patch();
  AllocationCounter counter;
  engine.set_patch(patch);
  EXPECT_GT(counter.count(), 0u);
  EXPECT_GT(counter.releases(), 0u);
}

}  // namespace
}  // namespace lumerand
