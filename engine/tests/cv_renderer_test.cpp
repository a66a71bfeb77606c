// The CV renderer: which outputs become lanes, the samples of channel CVs and
// gates, expander values and the ES-5 words, quantizing, gliding between
// engine steps, short spans and allocation-free frames.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "cv/renderer.hpp"
#include "support/patches.hpp"
#include "support/alloc_counter.hpp"
#include "support/es5_decoder.hpp"

namespace lumerand {
namespace {

using test::channel_port;
using test::expander_port;

// Single letters keep the five-entry header lists in the tests short. A list stands for headers 2
// to 6, because the renderer puts the ES-5's own gates in front of it as header 1.
constexpr Header N = Header::None;
constexpr Header G = Header::Gates;
constexpr Header C = Header::Cv;

// An engine value of 0 gives `low` and 1 gives `high`, linearly between them. With `low` equal to
// `high` the lane puts out that voltage whatever the engine value, which several tests use to fix
// a level. Signal and hold keep their defaults, with which the lane glides between engine steps.
Output cv_out(Port port, float low = -5, float high = 5) {
  Output out;
  out.dest.kind = Dest::Kind::Cv;
  out.dest.port = port;
  out.volts = {low, high};
  return out;
}

// The gate is on only while the engine value is strictly above `threshold`; it then gives
// `gate_volts`, otherwise 0 V.
Output gate_out(Port port, float gate_volts = 5, float threshold = 0.5f) {
  Output out;
  out.dest.kind = Dest::Kind::Gate;
  out.dest.port = port;
  out.gate_volts = gate_volts;
  out.threshold = threshold;
  return out;
}

// The output is taken by value, so the caller's own copy stays unquantized. `root` counts
// semitones and becomes root / 12 volts in the renderer.
Output quantized(Output out, Scale scale, uint8_t root = 0) {
  Quantize q;
  q.scale = scale;
  q.root = root;
  out.quantize = q;
  return out;
}

// `left` is the first of two neighbouring data channels. `esx_volts` is the voltage that reaches
// the expander's full scale of 2047 steps, so 5 V gives 409.4 steps per volt.
Es5 es5(uint16_t left, std::array<Header, 5> headers = {N, N, N, N, N}, float esx_volts = 5) {
  Es5 e;
  e.left = left;
  e.headers = headers;
  e.esx_volts = esx_volts;
  return e;
}

// An output's position in the list is also the index of its engine value and the number its lane
// carries, so the order given here matters.
Patch patch_of(std::vector<Output> outputs) {
  Patch patch;
  patch.outputs = std::move(outputs);
  return patch;
}

// The engine's outputs at `values` for two steps in a row, so that nothing
// glides.
void hold_engine_values(Renderer& r, const std::array<float, 64>& values) {
  // The renderer glides from the step before to the latest one. Handing over the same values twice
  // makes both ends equal, so a frame reads them exactly wherever it falls within the step.
  r.take_engine_values(values);
  r.take_engine_values(values);
}

// One frame with the engine at the given value for output 0 (no glide).
std::vector<float> render_one(Renderer& r, float value) {
  // Starting from the values already held changes output 0 alone. Each call also renders one frame
  // and so moves the expander's serial stream on by one byte, which tests that read that stream
  // have to count.
  std::array<float, 64> values = r.engine_values();
  values[0] = value;
  hold_engine_values(r, values);
  std::vector<float> frame(r.channels);
  r.frame(frame);
  return frame;
}

// Byte h belongs to header h + 1. If the samples are no exact words the check fails but the test
// runs on, with zero bytes in their place.
std::array<uint8_t, 6> bytes_of(const Renderer& r, const std::vector<float>& frame) {
  const auto bytes = test::es5_bytes(frame[r.es5_left], frame[r.es5_left + 1]);
  EXPECT_TRUE(bytes.has_value()) << "data samples are not exact 24-bit words";
  return bytes.value_or(std::array<uint8_t, 6>{});
}

// The ES-5 needs `left` and `left` + 1 inside the stream: with 8 channels, 6 uses channels 6 and
// 7, while 7 would need a channel 8. The value 65535 is there because adding 1 to it in 16 bits
// would wrap to 0 and seem to fit.
TEST(Renderer, Es5IsOnOnlyWhenBothDataChannelsFit) {
  struct Case {
    std::string name;
    std::optional<Es5> es5;
    uint32_t channels;
    bool on;
  };
  const std::vector<Case> cases = {
      {"left 6 of 8", es5(6, {C, G, N, C, N}, 10), 8, true},
      {"left 7 of 8", es5(7, {C, G, N, C, N}, 10), 8, false},
      {"left 0 of 2", es5(0, {C, G, N, C, N}, 10), 2, true},
      {"left beyond the stream", es5(65535, {C, G, N, C, N}, 10), 8, false},
      {"no ES-5", std::nullopt, 8, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Renderer r(c.es5, c.channels, 48000);
    EXPECT_EQ(r.es5_on, c.on);
    EXPECT_EQ(r.channels, c.channels);
    // Header 1 is in gates mode whether the ES-5 is on or off; the checks that follow cover the
    // headers a patch can choose.
    EXPECT_EQ(r.header_modes[0], G);
    if (c.on) {
      EXPECT_EQ(r.es5_left, c.es5->left);
      EXPECT_EQ(r.esx_scale, 2047.0f / 10.0f);
      EXPECT_EQ(r.header_modes, (std::array<Header, 6>{G, C, G, N, C, N}));
    } else {
      // While off, the given 10 V and header list are ignored: the scale is that of 5 V and
      // headers 2 to 6 are in none mode.
      EXPECT_EQ(r.esx_scale, 2047.0f / 5.0f);
      EXPECT_EQ(r.header_modes, (std::array<Header, 6>{G, N, N, N, N, N}));
    }
  }
}

TEST(Renderer, StartsEmpty) {
  const Renderer r(es5(0), 4, 48000);
  EXPECT_TRUE(r.lanes.empty());
  // At most 64 outputs of a patch are considered, so this room lets lanes be rebuilt later without
  // allocating.
  EXPECT_GE(r.lanes.capacity(), 64u);
  EXPECT_DOUBLE_EQ(r.ms_per_sample, 1000.0 / 48000.0);
  EXPECT_EQ(r.sample_rate, 48000);
  EXPECT_EQ(r.ms_since_step(), 0);
  // Periods and roots are in volts at one volt per octave: a period of 1 is an octave and a root
  // of 0 is no shift.
  EXPECT_EQ(r.periods[17], 1.0f);
  EXPECT_EQ(r.roots[17], 0.0f);
  EXPECT_EQ(r.engine_values()[63], 0.0f);
  EXPECT_EQ(r.serial[5].state, 0u);
}

// A renderer has at least one channel, so a frame holds at least one sample. The second output
// asks for channel 1, which lies beyond that stream, and gets no lane.
TEST(Renderer, ZeroChannelsCountAsOne) {
  Renderer r(std::nullopt, 0, 48000);
  EXPECT_EQ(r.channels, 1u);
  r.set_lanes(patch_of({cv_out(channel_port(0), 0, 10), cv_out(channel_port(1))}));
  ASSERT_EQ(r.lanes.size(), 1u);
  EXPECT_EQ(render_one(r, 0.5f), std::vector<float>{0.5f});
}

// The scale divides by these volts. The floor of 0.1 keeps zero from giving infinity and a
// negative setting from turning the output's sign round; 0.05 V also gives 2047 / 0.1.
TEST(Renderer, EsxVoltsBelowATenthCountAsATenth) {
  for (const float volts : {0.0f, -5.0f, 0.05f}) {
    EXPECT_EQ(Renderer(es5(0, {N, N, N, N, N}, volts), 2, 48000).esx_scale, 2047.0f / 0.1f) << volts;
  }
}

// On an expander port the header's mode decides the lane's kind, not the destination's: a CV on a
// gates header becomes a gate, and a gate on a CV header becomes a CV. Ports count headers from 1
// but a lane's target counts from 0, so header 3 is target 2.
TEST(Renderer, SetLanesChoosesTheLaneByPortAndHeaderMode) {
  struct Case {
    std::string name;
    Output output;
    std::optional<Lane::Kind> kind;  // none: no lane
    uint64_t target = 0;
    uint64_t slot = 0;
  };
  Output disabled = cv_out(channel_port(0));
  disabled.enabled = false;
  Output midi = cv_out(channel_port(0));
  midi.dest.kind = Dest::Kind::Midi;
  Output note = cv_out(channel_port(0));
  note.dest.kind = Dest::Kind::MidiNote;
  // 10 channels, the ES-5 on 8 and 9; headers: 1 gates, 2 cv, 3 gates, 4 none, 5 cv, 6 none.
  const std::vector<Case> cases = {
      {"cv on a channel", cv_out(channel_port(3)), Lane::Kind::ChannelCv, 3},
      {"gate on a channel", gate_out(channel_port(9)), Lane::Kind::ChannelGate, 9},
      {"channel beyond the stream", cv_out(channel_port(10)), std::nullopt},
      {"disabled", disabled, std::nullopt},
      {"midi", midi, std::nullopt},
      {"midi note", note, std::nullopt},
      {"gate on the ES-5's own gates", gate_out(expander_port(1, 7)), Lane::Kind::ExpanderGate, 0, 7},
      {"cv on a gates header", cv_out(expander_port(3, 2)), Lane::Kind::ExpanderGate, 2, 2},
      {"cv on a cv header", cv_out(expander_port(2, 0)), Lane::Kind::ExpanderCv, 1, 0},
      {"gate on a cv header", gate_out(expander_port(5, 4)), Lane::Kind::ExpanderCv, 4, 4},
      {"header in none mode", cv_out(expander_port(4, 0)), std::nullopt},
      {"header 0", cv_out(expander_port(0, 0)), std::nullopt},
      {"header 7", cv_out(expander_port(7, 0)), std::nullopt},
      {"output 8", cv_out(expander_port(2, 8)), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The data channels 8 and 9 are still valid channel ports: a gate on channel 9 gets its lane
    // even though the data words later cover it.
    Renderer r(es5(8, {C, G, N, C, N}), 10, 48000);
    std::vector<Output> outputs(5);  // MIDI outputs before it: the lane keeps the patch index
    outputs.push_back(c.output);
    r.set_lanes(patch_of(outputs));
    if (!c.kind) {
      EXPECT_TRUE(r.lanes.empty());
      continue;
    }
    ASSERT_EQ(r.lanes.size(), 1u);
    const Lane& lane = r.lanes[0];
    EXPECT_EQ(lane.kind, *c.kind);
    EXPECT_EQ(lane.target, c.target);
    // Only expander lanes have a slot, the output within their header, so it is not compared for
    // channel lanes.
    if (lane.kind == Lane::Kind::ExpanderCv || lane.kind == Lane::Kind::ExpanderGate) {
      EXPECT_EQ(lane.slot, c.slot);
    }
    EXPECT_EQ(lane.output, 5u);
  }
}

// Data on channels 7 and 8 does not fit 8 channels, so the ES-5 is off and its CV headers count
// for nothing. Channel 7 is then an ordinary output.
TEST(Renderer, ExpanderPortsGetNoLaneWhileTheEs5IsOff) {
  Renderer r(es5(7, {C, C, C, C, C}), 8, 48000);
  r.set_lanes(patch_of({gate_out(expander_port(1, 0)), cv_out(expander_port(2, 0)), cv_out(channel_port(7))}));
  ASSERT_EQ(r.lanes.size(), 1u);
  EXPECT_EQ(r.lanes[0].kind, Lane::Kind::ChannelCv);
}

TEST(Renderer, LaneFieldsFollowTheOutput) {
  Renderer r(std::nullopt, 4, 48000);
  Output held = cv_out(channel_port(1), -2, 3);
  // Two things make a CV step instead of glide: a hold above zero, as here, and a clock signal, as
  // in the next output.
  held.hold = 0.25f;
  Output clocked = cv_out(channel_port(2));
  clocked.signal.kind = Signal::Kind::Clock;
  r.set_lanes(patch_of({quantized(cv_out(channel_port(0), -2, 3), Scale::Major, 14), held, clocked,
                        gate_out(channel_port(3), 8, 0.2f)}));
  ASSERT_EQ(r.lanes.size(), 4u);
  EXPECT_EQ(r.lanes[0].low, -2.0f);
  EXPECT_EQ(r.lanes[0].high, 3.0f);
  EXPECT_TRUE(r.lanes[0].quantized);
  EXPECT_TRUE(r.lanes[0].interpolate);
  EXPECT_EQ(r.degrees[0].count, 7u);
  EXPECT_EQ(r.periods[0], 1.0f);
  // The root is not folded into one octave: 14 semitones stay 14 / 12 V.
  EXPECT_EQ(r.roots[0], 14.0f / 12.0f);
  EXPECT_FALSE(r.lanes[1].interpolate);
  EXPECT_FALSE(r.lanes[1].quantized);
  EXPECT_FALSE(r.lanes[2].interpolate);
  const Lane& gate = r.lanes[3];
  EXPECT_TRUE(gate.gate);
  // A gate lane uses the same low and high fields as a CV, filled with 0 V and the gate's volts.
  EXPECT_EQ(gate.low, 0.0f);
  EXPECT_EQ(gate.high, 8.0f);
  EXPECT_EQ(gate.threshold, 0.2f);
  EXPECT_FALSE(gate.interpolate);
  EXPECT_FALSE(gate.quantized);
}

TEST(Renderer, OnlyTheFirst64OutputsAreConsidered) {
  Renderer r(std::nullopt, 4, 48000);
  // Default outputs are MIDI and get no lane. Index 63 is the last one considered, so the two
  // outputs pushed after it are dropped although their channels exist.
  std::vector<Output> outputs(64);  // MIDI
  outputs[63] = cv_out(channel_port(0));
  outputs.push_back(cv_out(channel_port(1)));
  outputs.push_back(gate_out(channel_port(2)));
  r.set_lanes(patch_of(outputs));
  ASSERT_EQ(r.lanes.size(), 1u);
  EXPECT_EQ(r.lanes[0].output, 63u);
}

TEST(Renderer, ChannelSamplesAreVoltsOverTenClamped) {
  struct Case {
    std::string name;
    Output output;
    float value;
    float sample;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // For the major case, 0.49 V lies 3.88 semitones above the root at 2 / 12 V. The nearest major
  // degree is 4, so the result is 6 / 12 V, or 0.5 V and a sample of 0.05. For the first chromatic
  // case, 0.96 V is 11.52 semitones and rounds up to 12, a full volt.
  const std::vector<Case> cases = {
      {"5 V", cv_out(channel_port(0), 0, 10), 0.5f, 0.5f},
      {"-5 V", cv_out(channel_port(0)), 0.0f, -0.5f},
      {"12 V clamps to 1", cv_out(channel_port(0), -12, 12), 1.0f, 1.0f},
      {"-12 V clamps to -1", cv_out(channel_port(0), -12, 12), 0.0f, -1.0f},
      {"gate above threshold", gate_out(channel_port(0), 5), 0.51f, 0.5f},
      {"gate equal to threshold is off", gate_out(channel_port(0), 5), 0.5f, 0.0f},
      {"gate below threshold", gate_out(channel_port(0), 5), 0.2f, 0.0f},
      {"gate NaN is off", gate_out(channel_port(0), 5), nan, 0.0f},
      {"gate of 15 V clamps", gate_out(channel_port(0), 15), 1.0f, 1.0f},
      {"chromatic 0.96 V snaps to the period", quantized(cv_out(channel_port(0), 0, 1), Scale::Chromatic), 0.96f,
       0.1f},
      {"chromatic -0.04 V snaps to 0", quantized(cv_out(channel_port(0), -1, 0), Scale::Chromatic), 0.96f, 0.0f},
      {"major root 2 from 0.49 V", quantized(cv_out(channel_port(0), 0, 1), Scale::Major, 2), 0.49f, 0.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer r(std::nullopt, 2, 48000);
    r.set_lanes(patch_of({c.output}));
    const std::vector<float> frame = render_one(r, c.value);
    EXPECT_FLOAT_EQ(frame[0], c.sample);
    // Channel 1 has no lane and must be written as silence.
    EXPECT_EQ(frame[1], 0.0f);
  }
}

// A DC-coupled output may turn a NaN sample into full scale, so an engine
// value that is not finite plays 0 V on every kind of lane, quantized or
// gliding, and an infinite voltage range never gives a NaN sample.
TEST(Renderer, NonFiniteValuesPlayZeroVolts) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // One output of each lane kind, with a low end of 1 V on the CVs: a bad value merely treated as
  // 0 would play 1 V, so the zeros below show that the voltage itself is forced to 0.
  std::vector<Output> outputs = {
      cv_out(channel_port(0), 1, 5),
      quantized(cv_out(channel_port(1), 1, 5), Scale::Major, 3),
      gate_out(channel_port(2), 5, 0.5f),
      cv_out(expander_port(2, 0), 1, 5),
      gate_out(expander_port(2, 1), 5, 0.5f),
      gate_out(expander_port(1, 0), 5, 0.5f),
  };
  outputs[3].hold = 1.0f;  // stepped, not gliding
  Renderer r(es5(4, {C, N, N, N, N}), 6, 2000);  // a frame lasts half a millisecond
  r.set_lanes(patch_of(outputs));
  ASSERT_EQ(r.lanes.size(), outputs.size());
  // This call moves the time on by one frame, half a millisecond, which completes no engine step.
  // Neither taking values nor rendering moves it, so every frame below sits halfway between
  // `before` and `after`.
  ASSERT_EQ(r.take_due_steps(), 0u);  // a gliding lane meets the bad value halfway
  for (const float bad : {nan, inf, -inf}) {
    SCOPED_TRACE(bad);
    std::array<float, 64> before{};
    std::array<float, 64> after{};
    for (std::size_t o = 0; o < outputs.size(); ++o) {
      // 0.7 is above the gates' threshold, so a gate that still read the old step would be on and
      // fail the checks.
      before[o] = 0.7f;
      after[o] = bad;
    }
    r.take_engine_values(before);
    r.take_engine_values(after);
    ASSERT_EQ(r.ms_since_step(), 0.5);
    std::vector<float> frame(6);
    std::array<uint8_t, 6> sent{};
    // A round is 8 outputs of 3 bytes each, so after 24 frames the stream is back at output 0 and
    // the next bad value starts there too.
    for (int f = 0; f < 24; ++f) {  // a whole round of the header's serial stream
      r.frame(frame);
      for (const float sample : frame) EXPECT_TRUE(std::isfinite(sample));
      EXPECT_EQ(frame[0], 0.0f);
      EXPECT_EQ(frame[1], 0.0f);
      EXPECT_EQ(frame[2], 0.0f);
      const std::array<uint8_t, 6> bytes = bytes_of(r, frame);
      EXPECT_EQ(bytes[0], 0);  // the ES-5's own gate is off
      // The first three frames carry output 0 of header 2; later ones carry its other outputs and
      // are not kept.
      if (f < 3) sent[static_cast<std::size_t>(f)] = bytes[1];
    }
    // Output 0 of header 2 is sent as 0 V (value 2048), its gate neighbour off.
    EXPECT_EQ(sent, (std::array<uint8_t, 6>{0x80, 0x00, 0x22, 0, 0, 0}));
    EXPECT_EQ(r.esx_cv(1, 0), 0.0f);
    EXPECT_EQ(r.esx_cv(1, 1), 0.0f);
  }
  // Finite values on an infinite voltage range: the sum is NaN, the sample 0.
  Renderer wide(std::nullopt, 1, 48000);
  wide.set_lanes(patch_of({cv_out(channel_port(0), -inf, inf)}));
  EXPECT_EQ(render_one(wide, 0.5f)[0], 0.0f);
  EXPECT_EQ(render_one(wide, 1.0f)[0], 0.0f);
}

TEST(Renderer, RoutedCvGlidesAndSteppedSignalsHold) {
  Output held = cv_out(channel_port(1), 0, 10);
  held.hold = 1.0f;
  Output clock = cv_out(channel_port(2), 0, 10);
  clock.signal.kind = Signal::Kind::Clock;
  Output gate = gate_out(channel_port(3), 10, 0.3f);
  std::vector<Output> outputs = {cv_out(channel_port(0), 0, 10), held, clock, gate};
  Renderer r(std::nullopt, 4, 4000);  // a frame lasts a quarter of a millisecond
  r.set_lanes(patch_of(outputs));
  // The first step is all zeros and the second sets the four outputs to 1, which gives the glide
  // its two ends.
  std::array<float, 64> step{};
  r.take_engine_values(step);
  for (std::size_t o = 0; o < 4; ++o) step[o] = 1.0f;
  r.take_engine_values(step);
  // The routed CV glides from 0 to 1 over the four frames until the next step.
  for (const double fraction : {0.0, 0.25, 0.5, 0.75}) {
    SCOPED_TRACE(fraction);
    // The frame is rendered before the time moves on, so the first frame after a step still plays
    // the previous step's value and the glide ends as the next step falls due.
    EXPECT_EQ(r.ms_since_step(), fraction);
    std::vector<float> frame(4);
    r.frame(frame);
    EXPECT_FLOAT_EQ(frame[0], static_cast<float>(fraction));
    EXPECT_EQ(frame[1], 1.0f);
    EXPECT_EQ(frame[2], 1.0f);
    EXPECT_EQ(frame[3], 1.0f);  // the gate reads the step's value, not the glide
    // Each call adds a quarter of a millisecond. The fourth completes the millisecond, reports one
    // step due and brings the time back to 0.
    EXPECT_EQ(r.take_due_steps(), fraction == 0.75 ? 1u : 0u);
  }
  EXPECT_EQ(r.ms_since_step(), 0.0);
}

// The eight gates form the top byte of a signed 24-bit word. Gate 0 alone is 0x010000 / 2^23 =
// 0.0078125, gate 7 alone sets the sign bit and gives -1, and both together give -127 / 128 =
// -0.9921875.
TEST(Renderer, GatesOfTheEs5HeaderGiveTheWordsOfItsBits) {
  Renderer r(es5(0), 2, 48000);
  r.set_lanes(patch_of({gate_out(expander_port(1, 0)), gate_out(expander_port(1, 7))}));
  struct Case {
    float gate0, gate7, sample;
  };
  for (const Case& c : {Case{1, 0, 0.0078125f}, Case{0, 1, -1.0f}, Case{0, 0, 0.0f}, Case{1, 1, -0.9921875f}}) {
    std::array<float, 64> values{};
    values[0] = c.gate0;
    values[1] = c.gate7;
    // Giving the values once is enough, since gates read the latest step and do not glide.
    r.take_engine_values(values);
    std::vector<float> frame(2);
    r.frame(frame);
    EXPECT_EQ(frame[0], c.sample);
    EXPECT_EQ(frame[1], 0.0f);
  }
}

TEST(Renderer, WithoutLanesTheDataWordsAreZeroUnlessAHeaderSendsCv) {
  Renderer quiet(es5(0, {G, N, G, N, N}), 2, 48000);
  // The buffer starts at 7 to show that a frame overwrites what was there, even with no lanes at
  // all.
  std::vector<float> frame(2, 7.0f);
  quiet.frame(frame);
  EXPECT_EQ(frame, (std::vector<float>{0.0f, 0.0f}));

  // A CV header sends 0 V (2048) on every output: 0x80, 0x00, address | 2.
  Renderer cv(es5(0, {N, N, C, N, N}), 2, 48000);
  for (int output = 0; output < 8; ++output) {
    // Outputs 0 to 3 are addressed from 0x20 and 4 to 7 from 0x40, with the place within the four
    // in bits 2 and 3: output 3 is 0x2C and output 5 is 0x44. The two lowest bits are left for the
    // top of the value.
    const uint8_t address = static_cast<uint8_t>((output < 4 ? 0x20 : 0x40) | ((output & 3) << 2));
    for (const uint8_t expected : {uint8_t{0x80}, uint8_t{0x00}, static_cast<uint8_t>(address | 2)}) {
      cv.frame(frame);
      EXPECT_EQ(bytes_of(cv, frame), (std::array<uint8_t, 6>{0, 0, 0, expected, 0, 0})) << output;
    }
  }
}

// A value is scaled, clamped, cut to a whole number and offset by 2048, then sent as its low 5
// bits with 0x80, its middle 5 bits, and its top 2 bits with the address. For +1 V, 409.4 becomes
// 409 and 2457, which splits into 25, 12 and 2: 0x99, 0x0C, 0x22.
TEST(Renderer, SerialBytesOfExpanderCvValues) {
  struct Case {
    std::string name;
    float volts;  // on output 0 of header 2
    std::array<uint8_t, 3> bytes;
  };
  const std::vector<Case> cases = {
      {"+1 V is 409 steps, sent as 2457", 1.0f, {0x99, 0x0C, 0x22}},
      {"0 V", 0.0f, {0x80, 0x00, 0x22}},
      {"clamps at -2048", -100.0f, {0x80, 0x00, 0x20}},
      {"clamps at 2047", 100.0f, {0x9F, 0x1F, 0x23}},
      {"-1 V truncates towards zero (-409)", -1.0f, {0x87, 0x13, 0x21}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Renderer r(es5(0, {C, N, N, N, N}), 2, 48000);
    r.set_lanes(patch_of({cv_out(expander_port(2, 0), c.volts, c.volts)}));
    std::vector<float> frame(2);
    // A header sends one byte per frame, so a value needs three frames to go out.
    for (const uint8_t expected : c.bytes) {
      r.frame(frame);
      EXPECT_EQ(bytes_of(r, frame)[1], expected);
    }
    // The stored value is already clamped but not yet cut to a whole number; that happens when it
    // is sent.
    EXPECT_GE(r.esx_cv(1, 0), -2048.0f);
    EXPECT_LE(r.esx_cv(1, 0), 2047.0f);
  }
}

// On a CV header a gate is sent as a voltage: 5 V at 10 V full scale is 1023.5 steps. At exactly
// the threshold it is off and sends 0.
TEST(Renderer, GateDestinationOnACvHeaderSendsItsGateVolts) {
  Renderer r(es5(0, {C, N, N, N, N}, 10), 2, 48000);
  r.set_lanes(patch_of({gate_out(expander_port(2, 3), 5, 0.5f)}));
  render_one(r, 0.7f);
  EXPECT_EQ(r.esx_cv(1, 3), 5.0f * (2047.0f / 10.0f));
  render_one(r, 0.5f);
  EXPECT_EQ(r.esx_cv(1, 3), 0.0f);
}

// Channel samples and gate bits are built anew for each frame, so they drop once their lane is
// gone. Expander CVs are stored per output and change only when a lane writes them, so the last
// voltage goes on being sent.
TEST(Renderer, ExpanderCvOutlivesItsLaneButGatesAndChannelsFall) {
  Renderer r(es5(2, {C, N, N, N, N}), 4, 48000);
  r.set_lanes(patch_of({cv_out(expander_port(2, 0), 0, 1), gate_out(expander_port(1, 0)), cv_out(channel_port(0), 0, 10)}));
  std::array<float, 64> ones;
  ones.fill(1.0f);
  hold_engine_values(r, ones);
  std::vector<float> frame(4);
  r.frame(frame);
  EXPECT_EQ(frame[0], 1.0f);
  EXPECT_EQ(bytes_of(r, frame)[0], 0x01);
  const float held = r.esx_cv(1, 0);
  EXPECT_EQ(held, 2047.0f / 5.0f);

  // An empty patch removes all lanes, but must leave the stored expander values alone.
  r.set_lanes(Patch{});
  r.frame(frame);
  EXPECT_EQ(frame[0], 0.0f);
  EXPECT_EQ(bytes_of(r, frame)[0], 0x00);
  EXPECT_EQ(r.esx_cv(1, 0), held);
}

// A vanished quantized expander CV keeps sending the snapped value of its last
// frame, even when the new patch gives the same output another scale.
TEST(Renderer, AVanishedQuantizedExpanderCvKeepsItsSnappedValue) {
  Renderer r(es5(0, {C, N, N, N, N}), 2, 48000);
  r.set_lanes(patch_of({quantized(cv_out(expander_port(2, 5), 0, 1), Scale::Chromatic)}));
  render_one(r, 0.3f);  // 0.3 V snaps to 4/12 V
  const float snapped = (4.0f / 12.0f) * r.esx_scale;
  EXPECT_EQ(r.esx_cv(1, 5), snapped);

  Output other = quantized(cv_out(channel_port(1), 0, 1), Scale::PentatonicMinor);
  // What must be stored is the snapped voltage. Were the raw 0.3 V kept and quantized on sending,
  // output 0's new scale would change a value that no lane drives any more.
  r.set_lanes(patch_of({other}));  // output 0 now quantizes to another scale
  EXPECT_EQ(r.esx_cv(1, 5), snapped);
  render_one(r, 0.9f);
  EXPECT_EQ(r.esx_cv(1, 5), snapped);
  // Output 5 of header 2 goes out in frames 15 to 17 (counting from 0).
  std::vector<float> frame(2);
  // The two `render_one` calls used up frames 0 and 1. Thirteen more bring the stream to frame 15,
  // the first byte of output 5, since 5 * 3 = 15.
  for (int f = 2; f < 15; ++f) r.frame(frame);
  std::array<uint8_t, 3> sent{};
  for (uint8_t& byte : sent) {
    r.frame(frame);
    byte = bytes_of(r, frame)[1];
  }
  // The snapped value is 136.47 steps, cut to 136 and sent as 2184, so the three bytes are 0x88,
  // 0x04 and 0x46.
  const uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(snapped) + 2048);
  EXPECT_EQ(sent, (std::array<uint8_t, 3>{static_cast<uint8_t>(0x80 | (value & 0x1F)),
                                          static_cast<uint8_t>((value >> 5) & 0x1F),
                                          static_cast<uint8_t>(0x44 | (value >> 10))}));
}

// The lanes would put full scale on channels 0 and 1. The data words must win there, because a CV
// mixed into them would reach the expander as random bits; with no gates on they are zero.
TEST(Renderer, DataChannelsOverrideLanesOnTheSameChannels) {
  Renderer r(es5(0), 3, 48000);
  r.set_lanes(patch_of({cv_out(channel_port(0), 10, 10), cv_out(channel_port(1), 10, 10), cv_out(channel_port(2), 10, 10)}));
  const std::vector<float> frame = render_one(r, 1.0f);
  EXPECT_EQ(frame, (std::vector<float>{0.0f, 0.0f, 1.0f}));
}

// Lanes and data words are each checked against the span's length. A length of 7 cuts the data
// pair in two: the left word is written and the right one is not.
TEST(Renderer, AShortSpanIsWrittenOnlyAsFarAsItGoes) {
  // 8 channels, ES-5 on 6 and 7, lanes on channels 0 and 5.
  for (const std::size_t length : {0u, 1u, 5u, 6u, 7u, 8u}) {
    SCOPED_TRACE(length);
    Renderer r(es5(6), 8, 48000);
    r.set_lanes(patch_of({cv_out(channel_port(0), 3, 3), cv_out(channel_port(5), 4, 4), gate_out(expander_port(1, 0))}));
    std::array<float, 64> ones;
    ones.fill(1.0f);
    // One step is enough without a glide: the CV lanes have equal ends and the gate reads the
    // latest value.
    r.take_engine_values(ones);
    // The buffer is longer than the stream, so a write past channel 7 would show as well as one
    // past a short span.
    std::vector<float> buffer(10, 9.0f);
    r.frame(std::span<float>(buffer).first(length));
    const std::vector<float> full = {0.3f, 0, 0, 0, 0, 0.4f, 0.0078125f, 0};
    for (std::size_t i = 0; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], i < length ? full[i] : 9.0f) << i;
  }
}

TEST(Renderer, FramesAndLaneRebuildsAllocateNothing) {
  Renderer r(es5(14, {C, C, G, C, C}), 16, 48000);
  std::vector<Output> outputs;
  // The 14 channel lanes fill the channels below the data pair on 14 and 15, each with a root of
  // its own.
  for (uint8_t i = 0; i < 14; ++i) outputs.push_back(quantized(cv_out(channel_port(i)), Scale::Minor, i));
  for (uint8_t h = 1; h <= 6; ++h) {
    for (uint8_t o = 0; o < 8; ++o) outputs.push_back(o % 2 ? gate_out(expander_port(h, o)) : cv_out(expander_port(h, o)));
  }
  // A long custom tuning of 200 entries, ending in an octave of 1200 cents, makes building the
  // degree table as demanding as a patch of this kind gets here.
  Quantize tuning;
  tuning.scale = Scale::Scala;
  tuning.tuning = Tuning{"many", std::vector<float>(200, 50.0f)};
  tuning.tuning->cents.back() = 1200;
  outputs[1].quantize = tuning;
  // The patch and the buffers are made before the counter starts, since their vectors do allocate.
  const Patch patch = patch_of(outputs);
  std::vector<float> frame(16);
  std::array<float, 64> values{};

  test::AllocationCounter counter;
  r.set_lanes(patch);
  for (int i = 0; i < 1000; ++i) {
    r.take_due_steps();
    values[i % 64] = static_cast<float>(i % 7) / 7.0f;
    r.take_engine_values(values);
    r.frame(frame);
  }
  // Rebuilding over lanes that are already there must not allocate either.
  r.set_lanes(patch);
  EXPECT_EQ(counter.count(), 0u);
  // 14 channels and 6 headers of 8 outputs make 62 lanes. No header is in none mode, so none is
  // left out and the count shows that the loop ran with everything in use.
  EXPECT_EQ(r.lanes.size(), 62u);
}

}  // namespace
}  // namespace lumerand
