// The outputs of a step and their MIDI events: values and signals, the hold
// grid, the sent-value rules of CC / bend / pressure, 14-bit splitting, room
// shortages, note strikes with bends, quantized notes, holds that retrigger,
// and what stopping and starting the clock does to clock, run, reset and notes.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "engine/engine.hpp"
#include "support/patches.hpp"

namespace lumerand {
namespace {

using test::cc_output;
using test::constant;
using test::note_output;
using test::patch_of;
using test::signal_output;
using test::source;
using test::to_output;
using K = Shape::Kind;

// These are status bytes with a channel nibble of zero. An event carries its channel in a field of
// its own, so an expected event reads as step index, status, channel, data1, data2.
constexpr uint8_t kOff = 0x80, kOn = 0x90, kCc = 0xB0, kPressure = 0xD0, kBend = 0xE0;

// Runs one call and gives its events.
std::vector<Cc> call(Engine& engine, uint64_t n = 1, const ClockInfo& clock = {}, std::size_t capacity = 8192) {
  // Each call gets a list of its own, so what it returns comes from this call alone and its step
  // indices count from 0. A small capacity, down to 0, is how the tests play a shortage of room.
  EventList events(capacity);
  engine.step(n, clock, events);
  return {events.begin(), events.end()};
}

// An output whose routed value is the constant v (bipolar, no routes).
Output with_value(Output o, float v) {
  // A bipolar output maps its sum x to (x + 1) / 2, and this undoes it: v = 0.25 gives offset
  // -0.5, which is routed to 0.25 again.
  o.offset = 2.0f * v - 1.0f;
  return o;
}

// A note output on [-1, 1] V whose voltage is `volts`.
Output note_at(float volts, uint8_t channel = 0) {
  // The range of -1 to 1 V cancels the bipolar mapping, so the offset is the voltage. An offset of
  // 0.25 is routed to 0.625, and -1 + 2 * 0.625 is 0.25 V, which is note 63 at 12 notes per volt
  // from 60.
  Output o = note_output(-1.0f, 1.0f, channel);
  o.offset = volts;
  return o;
}

// A tempo without a beat position stands for a clock whose transport rests. The default ClockInfo
// has neither, and with it the engine runs on its own clock.
const ClockInfo kStopped{std::nullopt, 120.0f};

TEST(EngineOutputs, RoutedValuesSignalsAndDisabledOutputsAllStoreTheirValue) {
  Output unipolar = cc_output(1);
  unipolar.bipolar = false;
  unipolar.offset = 0.3f;
  Output over = cc_output(2);
  over.offset = 5.0f;
  Output disabled = cc_output(3);
  disabled.enabled = false;
  disabled.offset = -0.5f;
  Output routed = cc_output(4);
  routed.offset = 0.1f;
  // The arguments of to_output are source, tap, output and amount. Both routes end at output 4,
  // which gets 0.25 * 2 from source 0 and -0.5 * 0.5 from source 1.
  Engine engine(patch_of({constant(0.25f), constant(-0.5f)},
                         {cc_output(0), unipolar, over, disabled, routed, signal_output(Signal::Kind::Run)},
                         {to_output(0, 1, 4, 2.0f), to_output(1, 3, 4, 0.5f)}));
  call(engine);
  const auto& out = engine.outputs();
  EXPECT_EQ(out[0], 0.5f);  // offset 0, bipolar
  EXPECT_EQ(out[1], 0.3f);
  // The offset of 5 maps to 3 and is clamped to 1.
  EXPECT_EQ(out[2], 1.0f);
  // A disabled output still computes (-0.5 + 1) / 2 and stores it; being disabled does not leave a
  // zero here.
  EXPECT_EQ(out[3], 0.25f);
  // The comparison is exact, so the expression repeats the order of the float operations: offset,
  // then the routes in order, then the mapping. The result is about 0.675.
  EXPECT_EQ(out[4], (0.1f + 0.25f * 2.0f + -0.5f * 0.5f + 1.0f) / 2.0f);
  EXPECT_EQ(out[5], 1.0f);
}

// 1e8 + 1 is 1e8 in 32-bit floats, so the terms 1e8, -1e8, 1 sum to 1 in
// this order and to 0 in any order that adds the 1 before the -1e8. Routes to
// other targets stand between them.
TEST(EngineOutputs, RouteTermsAddInRouteOrder) {
  using test::to_source;
  // Output 0 and the offset of source 1 each receive the three large terms, in the same order but
  // from different taps. The constant source reads the same on each tap, so only the order of
  // adding can change the sums.
  const std::vector<Route> routes = {
      to_output(0, 0, 0, 1e8f),  to_source(0, 0, 1, Param::Offset, 1e8f), to_output(0, 1, 1, 0.5f),
      to_output(0, 2, 0, -1e8f), to_source(0, 1, 1, Param::Offset, -1e8f), to_output(0, 0, 0, 1.0f),
      to_source(0, 3, 1, Param::Offset, 1.0f),
  };
  Engine engine(patch_of({constant(1.0f), constant(0.0f)}, {cc_output(1), cc_output(2)}, routes));
  call(engine);
  // The sum of 1 maps to (1 + 1) / 2 = 1. If the terms were regrouped so that the small one was
  // lost, the output would be 0.5 and the tap below 0.
  EXPECT_EQ(engine.outputs()[0], 1.0f);
  EXPECT_EQ(engine.taps()[4], 1.0f);
}

TEST(EngineOutputs, ASteadyCcSendsOnceAndAgainAfterResend) {
  Engine engine(patch_of({}, {cc_output(5)}));
  // The routed value is 0.5, and 0.5 * 127 = 63.5 rounds up to 64.
  EXPECT_EQ(call(engine), (std::vector<Cc>{{0, kCc, 0, 5, 64}}));
  EXPECT_TRUE(call(engine, 50).empty());
  engine.resend();
  // resend makes the engine forget what it sent, so the unchanged value goes out at step 0. Steps
  // 1 and 2 find it sent and stay silent.
  EXPECT_EQ(call(engine, 3), (std::vector<Cc>{{0, kCc, 0, 5, 64}}));
}

// One output and the events its first step must give. The name is printed when a case fails.
struct MessageCase {
  const char* name;
  Output output;
  std::vector<Cc> events;
};

// The controller number counts only for Message::Cc. The bend and pressure cases pass 0, and their
// events hold the value alone.
Output message_output(Message message, uint8_t cc, float v, uint8_t channel = 0, bool fine = false) {
  Output o = with_value(cc_output(cc, channel), v);
  o.message = message;
  o.fine = fine;
  return o;
}

TEST(EngineOutputs, EachMessageKindSendsItsBytes) {
  // Bend and 14-bit CC scale by 16383: 0.5 gives 8191.5, rounded to 8192 = 64 * 128 + 0. Bend
  // sends the lower seven bits first, while 14-bit CC sends the upper part on its controller and
  // the lower part 32 controllers higher, which works for controllers 0 to 31. Masks keep bytes in
  // range: channel 17 & 15 is 1, controller 200 & 127 is 72.
  const MessageCase cases[] = {
      {"pressure 1.0", message_output(Message::Pressure, 0, 1.0f, 4), {{0, kPressure, 4, 127, 0}}},
      {"bend 0.5 is the centre", message_output(Message::Bend, 0, 0.5f, 15), {{0, kBend, 15, 0, 64}}},
      {"bend 1.0", message_output(Message::Bend, 0, 1.0f), {{0, kBend, 0, 127, 127}}},
      {"14-bit 0.5", message_output(Message::Cc, 1, 0.5f, 0, true), {{0, kCc, 0, 1, 64}, {0, kCc, 0, 33, 0}}},
      {"14-bit on controller 31", message_output(Message::Cc, 31, 1.0f, 0, true),
       {{0, kCc, 0, 31, 127}, {0, kCc, 0, 63, 127}}},
      {"fine above 31 is 7-bit", message_output(Message::Cc, 40, 0.5f, 0, true), {{0, kCc, 0, 40, 64}}},
      {"7-bit 0", message_output(Message::Cc, 7, 0.0f), {{0, kCc, 0, 7, 0}}},
      {"channel masked", message_output(Message::Cc, 7, 1.0f, 17), {{0, kCc, 1, 7, 127}}},
      {"controller masked", message_output(Message::Cc, 200, 1.0f), {{0, kCc, 0, 72, 127}}},
  };
  for (const MessageCase& c : cases) {
    // A new engine for each case has sent nothing yet, so no message is held back as a repeat.
    Engine engine(patch_of({}, {c.output}));
    EXPECT_EQ(call(engine), c.events) << c.name;
  }
}

TEST(EngineOutputs, FourteenBitSendsTheUpperPartOnlyWhenItChanges) {
  Output out = message_output(Message::Cc, 1, 0.5f, 0, true);
  Engine engine(patch_of({}, {out}));
  ASSERT_EQ(call(engine).size(), 2u);

  out.offset = 0.0002f;  // 0.5001: 8193, the upper part stays 64
  // Sent values outlive a change of patch. If set_patch dropped them, the upper part 64 would be
  // sent again here along with the lower part.
  engine.set_patch(patch_of({}, {out}));
  EXPECT_EQ(call(engine), (std::vector<Cc>{{0, kCc, 0, 33, 1}}));

  out.offset = 0.1f;  // 0.55: 9011, upper part 70
  engine.set_patch(patch_of({}, {out}));
  // The two halves go out together or not at all. The upper part alone would leave a receiver with
  // 70 joined to the old lower part 1, a value the output never had.
  EXPECT_TRUE(call(engine, 1, {}, 1).empty());  // room for one: neither goes out
  // The refused pair was not marked as sent, so it goes out now: 9011 = 70 * 128 + 51.
  EXPECT_EQ(call(engine), (std::vector<Cc>{{0, kCc, 0, 1, 70}, {0, kCc, 0, 33, 9011 & 0x7F}}));
  EXPECT_TRUE(call(engine).empty());
}

TEST(EngineOutputs, ARoomShortageSendsNothingAndMarksNothing) {
  Engine engine(patch_of({}, {cc_output(1), message_output(Message::Bend, 0, 0.25f),
                              message_output(Message::Pressure, 0, 0.75f)}));
  EventList full(2);
  full.push(Cc{9, kCc, 0, 0, 0});
  full.push(Cc{9, kCc, 0, 0, 0});
  // step appends to the list it is given and does not clear it, so the two events already there
  // leave no room in any of the five steps.
  engine.step(5, {}, full);
  EXPECT_EQ(full.size(), 2u);
  // Room for two: the first two outputs send, the third waits.
  std::vector<Cc> two = call(engine, 1, {}, 2);
  // That both outputs send now shows that the five steps without room marked nothing as sent. The
  // bend is 0.25 * 16383 = 4095.75, rounded to 4096, which is lower part 0 and upper part 32.
  EXPECT_EQ(two, (std::vector<Cc>{{0, kCc, 0, 1, 64}, {0, kBend, 0, 0x7F & 4096, 4096 >> 7}}));
  EXPECT_EQ(call(engine), (std::vector<Cc>{{0, kPressure, 0, 95, 0}}));
}

TEST(EngineOutputs, EventsComeInStepAndOutputOrder) {
  // A saw at 100 Hz moves a 7-bit CC every step; a second output follows.
  Source saw = source(K::Saw, 100.0f);
  // At 100 Hz the saw moves a tenth of a cycle per step, about 12.7 of the 127 CC levels, so no
  // step repeats the value before it and both outputs send each time.
  Engine engine(patch_of({saw}, {cc_output(1), cc_output(2)}, {to_output(0, 0, 0), to_output(0, 0, 1)}));
  const std::vector<Cc> events = call(engine, 4);
  ASSERT_EQ(events.size(), 8u);
  for (std::size_t e = 0; e < events.size(); ++e) {
    // There are two events per step, so event 5 belongs to step 2 and to the second output, on
    // controller 2.
    EXPECT_EQ(events[e].step_index, e / 2);
    EXPECT_EQ(events[e].data1, 1 + e % 2);
  }
}

struct NoteCase {
  const char* name;
  Output output;
  std::vector<Cc> events;
};

// The root is a pitch class counted from C, so 2 is D.
Output quantized(float volts, Scale scale, uint8_t root) {
  Output o = note_at(volts);
  o.quantize = Quantize{scale, root, std::nullopt};
  return o;
}

TEST(EngineNotes, StrikesTheNearestNoteWithABendForTheFraction) {
  // The pitch is 60 + 12 * volts. A quarter semitone is 1/48 V, and with a bend range of two
  // semitones it moves the bend by 0.25 / 2 * 8192 = 1024, to 9216 = 72 * 128. Snapping works on
  // the pitch before the bend is formed: 0.52 V is 66.24 and becomes 66 with no fraction left to
  // bend, and 0.49 V is 65.88, whose nearest note in D major is 66.
  const NoteCase cases[] = {
      {"0 V is note 60", note_at(0.0f), {{0, kOn, 0, 60, 100}}},
      {"a quarter semitone up bends", note_at(1.0f / 48.0f), {{0, kBend, 0, 0, 72}, {0, kOn, 0, 60, 100}}},
      {"a quarter semitone down", note_at(-1.0f / 48.0f), {{0, kBend, 0, 0, 56}, {0, kOn, 0, 60, 100}}},
      {"within the threshold no bend", note_at(0.004f / 12.0f), {{0, kOn, 0, 60, 100}}},
      {"channel masked", note_at(0.5f, 18), {{0, kOn, 2, 66, 100}}},
      {"clamped to 127", [] { Output o = note_output(0, 100); o.offset = 1.0f; return o; }(), {{0, kOn, 0, 127, 100}}},
      {"clamped to 0", [] { Output o = note_output(-100, 0); o.offset = -1.0f; return o; }(), {{0, kOn, 0, 0, 100}}},
      {"chromatic 0.52 V snaps down", quantized(0.52f, Scale::Chromatic, 0), {{0, kOn, 0, 66, 100}}},
      {"chromatic 0.99 V snaps to the octave", quantized(0.99f, Scale::Chromatic, 0), {{0, kOn, 0, 72, 100}}},
      {"major on D: 0.49 V is F#", quantized(0.49f, Scale::Major, 2), {{0, kOn, 0, 66, 100}}},
      {"a quantizer snaps the bend away", quantized(1.0f / 48.0f, Scale::Chromatic, 0), {{0, kOn, 0, 60, 100}}},
  };
  for (const NoteCase& c : cases) {
    Engine engine(patch_of({}, {c.output}));
    EXPECT_EQ(call(engine), c.events) << c.name;
    // Without a hold, a sounding note strikes again only when its note or channel changes, so
    // twenty more steps with the same voltage are silent.
    EXPECT_TRUE(call(engine, 20).empty()) << c.name << ": the same note strikes once";
  }
}

TEST(EngineNotes, ANewNoteStopsTheOldOneAndCentresAnEarlierBend) {
  Engine engine(patch_of({}, {note_at(1.0f / 48.0f, 3)}));
  ASSERT_EQ(call(engine).size(), 2u);  // bend and note 60
  engine.set_patch(patch_of({}, {note_at(1.0f / 12.0f, 3)}));
  // The order matters: the old note ends before the bend moves, so it does not slide, and the bend
  // is centred before the new note begins, so that note starts in tune. 1/12 V is exactly note 61
  // and has no fraction of its own.
  EXPECT_EQ(call(engine), (std::vector<Cc>{{0, kOff, 3, 60, 0}, {0, kBend, 3, 0, 64}, {0, kOn, 3, 61, 100}}));
  engine.set_patch(patch_of({}, {note_at(2.0f / 12.0f, 3)}));
  // The bend on channel 3 is already centred, so this change needs only two events.
  EXPECT_EQ(call(engine), (std::vector<Cc>{{0, kOff, 3, 61, 0}, {0, kOn, 3, 62, 100}}));
  // A new channel is a new note; the note off goes to the old channel.
  engine.set_patch(patch_of({}, {note_at(2.0f / 12.0f, 4)}));
  EXPECT_EQ(call(engine), (std::vector<Cc>{{0, kOff, 3, 62, 0}, {0, kOn, 4, 62, 100}}));
}

TEST(EngineNotes, AStrikeWaitsForRoomForThree) {
  Engine engine(patch_of({}, {note_at(0.0f)}));
  call(engine);
  engine.set_patch(patch_of({}, {note_at(1.0f / 48.0f + 1.0f / 12.0f)}));
  // A strike can take a note off, a bend and a note on, so it is not begun with room for two.
  // Sending a part of it could end the old note without starting the new one.
  EXPECT_TRUE(call(engine, 3, {}, 2).empty());
  EXPECT_EQ(call(engine),
            (std::vector<Cc>{{0, kOff, 0, 60, 0}, {0, kBend, 0, 0, 72}, {0, kOn, 0, 61, 100}}));
}

TEST(EngineNotes, LeavingTheNotePathStopsTheNoteWhenThereIsRoom) {
  // Each change takes a sounding note output off the note path in a different way. The lambdas
  // capture nothing, so they convert to plain function pointers.
  struct LeaveCase {
    const char* name;
    void (*change)(Output&);
  };
  const LeaveCase cases[] = {
      {"disabled", [](Output& o) { o.enabled = false; }},
      {"to MIDI messages", [](Output& o) { o.dest.kind = Dest::Kind::Midi; }},
      {"to CV", [](Output& o) { o.dest.kind = Dest::Kind::Cv; }},
      {"to a clock signal", [](Output& o) { o.signal.kind = Signal::Kind::Clock; }},
  };
  for (const LeaveCase& c : cases) {
    Output out = note_at(0.0f, 5);
    // The controller number is used in the case that turns the output into a MIDI message output.
    out.cc = 9;
    Engine engine(patch_of({}, {out}));
    call(engine);
    c.change(out);
    engine.set_patch(patch_of({}, {out}));
    // With no room the note must stay recorded as sounding through both steps. If it were
    // forgotten here, the note off expected below would be lost and the note would hang.
    EXPECT_TRUE(call(engine, 2, {}, 0).empty()) << c.name;
    const std::vector<Cc> events = call(engine);
    ASSERT_FALSE(events.empty()) << c.name;
    EXPECT_EQ(events[0], (Cc{0, kOff, 5, 60, 0})) << c.name;
    // Of the four changes, only the one to MIDI messages leaves an output that goes on sending
    // events, so its CC comes second. The others give the note off alone.
    if (out.dest.kind == Dest::Kind::Midi && out.enabled) {
      ASSERT_EQ(events.size(), 2u) << c.name << ": the message follows the note off";
      EXPECT_EQ(events[1].status_byte, kCc);
    } else {
      EXPECT_EQ(events.size(), 1u) << c.name;
    }
  }
}

TEST(EngineNotes, ReleasingEndsEverySoundingNoteOnceAsRoomAllows) {
  // The CC output holds no note, so releasing must give nothing for it.
  Engine engine(patch_of({}, {note_at(0.0f, 1), note_at(1.0f / 12.0f, 2), cc_output(5)}));
  call(engine);
  EventList one(1);
  engine.release_notes(one);
  // The list has room for one event, so output 0 is released and output 1 stays recorded as
  // sounding for the next call.
  EXPECT_EQ(std::vector<Cc>(one.begin(), one.end()), (std::vector<Cc>{{0, kOff, 1, 60, 0}}));
  EventList room(8);
  engine.release_notes(room);
  EXPECT_EQ(std::vector<Cc>(room.begin(), room.end()), (std::vector<Cc>{{0, kOff, 2, 61, 0}}))
      << "the note whose note-off found no room";
  EventList again(8);
  engine.release_notes(again);
  EXPECT_TRUE(again.empty()) << "released notes stay released";
}

TEST(EngineNotes, StoppingTheClockStopsNotesUntilItStartsAgain) {
  Engine engine(patch_of({}, {note_at(0.25f), signal_output(Signal::Kind::Clock, 4), signal_output(Signal::Kind::Run),
                              signal_output(Signal::Kind::Reset)}));
  EXPECT_EQ(call(engine), (std::vector<Cc>{{0, kOn, 0, 63, 100}}));

  // Stopped: the note off waits for room, then nothing more while stopped.
  EXPECT_TRUE(call(engine, 1, kStopped, 0).empty());
  EXPECT_EQ(call(engine, 1, kStopped), (std::vector<Cc>{{0, kOff, 0, 63, 0}}));
  // The beat runs on while the transport rests. 300 steps are 0.6 beats, more than two pulses of
  // this clock, so a clock output that ignored the stop would be seen going high.
  for (int k = 0; k < 300; ++k) {
    ASSERT_TRUE(call(engine, 1, kStopped).empty());
    ASSERT_EQ(engine.outputs()[1], 0.0f);
    ASSERT_EQ(engine.outputs()[2], 0.0f);
  }
  EXPECT_EQ(engine.outputs()[3], 0.0f);

  // A transport start strikes again and raises reset.
  const ClockInfo playing{0.0, 120.0f};
  // The pitch is the same 63 as before the stop, yet it strikes, because the stop had ended that
  // note. Beat 0 is also the start of a pulse, so the clock output is high.
  EXPECT_EQ(call(engine, 1, playing), (std::vector<Cc>{{0, kOn, 0, 63, 100}}));
  EXPECT_EQ(engine.outputs()[1], 1.0f);
  EXPECT_EQ(engine.outputs()[2], 1.0f);
  EXPECT_EQ(engine.outputs()[3], 1.0f);
}

TEST(EngineNotes, RestartAndResendNeitherStopNorStrike) {
  Engine engine(patch_of({}, {note_at(0.0f)}));
  call(engine);
  engine.restart();
  engine.resend();
  // The note is still recorded as sounding at the same pitch, so there is nothing to send. resend
  // forgets sent values, not notes, and restart matters for notes only when a hold has to latch
  // again.
  EXPECT_TRUE(call(engine, 10).empty());
}

// A slow saw through a held output: the value moves only when the beat enters
// a new slot, every 500 steps for 1 beat at tempo 120.
TEST(EngineHold, HoldsTheValueForEachSlotOfTheBeatGrid) {
  Source saw = source(K::Saw, 0.3f);
  Output held = cc_output(1);
  held.hold = 1.0f;
  Engine engine(patch_of({saw}, {held, cc_output(2)}, {to_output(0, 0, 0), to_output(0, 0, 1)}));
  // Outputs of this kind lie in 0 to 1, so -1 differs from the first value and step 0 is counted
  // as a change.
  float last = -1.0f;
  std::vector<int> changes;
  for (int k = 0; k < 1700; ++k) {
    call(engine);
    if (engine.outputs()[0] != last) changes.push_back(k);
    last = engine.outputs()[0];
  }
  // The float tempo makes a step slightly more than 0.002 beats, so 500 steps land just past beat
  // 1 and step 500 is already in slot 1.
  EXPECT_EQ(changes, (std::vector<int>{0, 500, 1000, 1500}));
}

TEST(EngineHold, AHeldNoteStrikesAtEverySlotEvenWithTheSameNote) {
  Output held = note_at(0.0f);
  held.hold = 1.0f;
  Engine engine(patch_of({}, {held}));
  const std::vector<Cc> events = call(engine, 1600);
  // The first slot has no note to end. At each later slot the note off and the note on share a
  // step, with the note off first, since the other order would silence the new strike.
  const std::vector<Cc> expected = {{0, kOn, 0, 60, 100},   {500, kOff, 0, 60, 0},  {500, kOn, 0, 60, 100},
                                    {1000, kOff, 0, 60, 0}, {1000, kOn, 0, 60, 100}, {1500, kOff, 0, 60, 0},
                                    {1500, kOn, 0, 60, 100}};
  EXPECT_EQ(events, expected);
}

TEST(EngineHold, AStrikeHeldUpByRoomOrAStopComesLater) {
  Output held = note_at(0.0f);
  held.hold = 1.0f;
  Engine engine(patch_of({}, {held}));
  // The first slot latches while stopped; the strike waits for the start.
  call(engine, 10, kStopped);
  // The strike needs a single event here but still waits until there is room for three, the most a
  // strike can take.
  EXPECT_TRUE(call(engine, 3, {}, 2).empty());
  // No new slot begins between the latch and this call, since 13 steps are far below 500. The
  // strike owed from the first slot is therefore remembered, not tied to the step that latched.
  EXPECT_EQ(call(engine), (std::vector<Cc>{{0, kOn, 0, 60, 100}}));
}

TEST(EngineHold, AHoldThatIsNotAPositiveNumberIsNoHold) {
  // Infinity passes a plain test for being greater than zero, and NaN fails every ordering
  // comparison, so both need to be covered besides zero and negative numbers.
  for (float hold : {0.0f, -1.0f, INFINITY, NAN}) {
    // The value follows the source...
    Source saw = source(K::Saw, 5.0f);
    Output cc = cc_output(1);
    cc.hold = hold;
    // ...and a note output strikes as one without a hold: once per new note.
    Output note = note_at(0.0f);
    note.hold = hold;
    Engine engine(patch_of({saw}, {cc, note}, {to_output(0, 0, 0)}));
    std::vector<Cc> events = call(engine, 1);
    float last = engine.outputs()[0];
    int changes = 0;
    for (int k = 0; k < 100; ++k) {
      const std::vector<Cc> more = call(engine);
      events.insert(events.end(), more.begin(), more.end());
      changes += engine.outputs()[0] != last;
      last = engine.outputs()[0];
    }
    // The saw moves 0.005 of a cycle per step, so a value that follows it changes in all 100
    // steps. A value latched even once would give fewer.
    EXPECT_EQ(changes, 100) << "hold " << hold;
    int strikes = 0;
    for (const Cc& e : events) strikes += e.status_byte == kOn;
    EXPECT_EQ(strikes, 1) << "hold " << hold;
  }
}

TEST(EngineHold, ALatchStartsAgainWhenTheBeatJumpsBack) {
  Output held = note_at(0.0f);
  held.hold = 1.0f;
  Engine engine(patch_of({}, {held}));
  call(engine, 700);  // slots 0 and 1
  engine.restart();   // the beat returns to 0: slot 0 is a new slot
  // A slot counts as new when it differs from the latched one, not only when it is higher. The
  // note from slot 1 sounds through the restart, so its note off comes first.
  EXPECT_EQ(call(engine), (std::vector<Cc>{{0, kOff, 0, 60, 0}, {0, kOn, 0, 60, 100}}));
}

// A clock at 24 pulses per beat and tempo 120: a period of 20.83 steps, high
// for the first half of each.
TEST(EngineSignals, ClockAtPpqn24IsHighForHalfOfEachPulse) {
  Engine engine(patch_of({}, {signal_output(Signal::Kind::Clock, 24.0f)}));
  std::vector<int> highs, lows;
  // The level -1 matches no output, so the first step opens a run without recording one. A run is
  // stored when the level changes, and the one still open at the end is left out.
  float level = -1.0f;
  int run_length = 0;
  for (int k = 0; k < 2400; ++k) {
    call(engine);
    const float now = engine.outputs()[0];
    if (now == level) {
      ++run_length;
      continue;
    }
    if (level == 1.0f) highs.push_back(run_length);
    if (level == 0.0f) lows.push_back(run_length);
    level = now;
    run_length = 1;
  }
  // The loops below would pass on empty lists, so the count is checked first.
  ASSERT_GE(highs.size(), 110u);
  // Half of 20.83 steps is 10.42, so a run of whole steps is 10 or 11 long.
  for (int h : highs) EXPECT_TRUE(h == 10 || h == 11) << h;
  for (int l : lows) EXPECT_TRUE(l == 10 || l == 11) << l;
  // Pulse 116 is only 0.2 through when the steps end, so its high part is still open and not
  // counted.
  EXPECT_EQ(highs.size(), 115u);  // 2400 steps = 4.8 beats = 115.2 pulses
}

TEST(EngineSignals, ClockFollowsTheExternalBeat) {
  Engine engine(patch_of({}, {signal_output(Signal::Kind::Clock, 1.0f)}));
  call(engine, 1, ClockInfo{3.25, 120.0f});
  EXPECT_EQ(engine.outputs()[0], 1.0f);
  // The position jumps half a beat between two single steps and the level follows at once: the
  // pulse is read from the beat's fraction, 0.25 and then 0.75, not from counted steps.
  call(engine, 1, ClockInfo{3.75, 120.0f});
  EXPECT_EQ(engine.outputs()[0], 0.0f);
}

}  // namespace
}  // namespace lumerand
