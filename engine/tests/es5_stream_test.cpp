// The ES-5 data stream read back as the hardware reads it: random gate and CV
// patterns written through the renderer over many frames, with lanes coming
// and going, must decode to exactly the gate bits and converter values that
// the outputs asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cv/renderer.hpp"
#include "support/es5_decoder.hpp"

namespace lumerand {
namespace {

constexpr Header N = Header::None;
constexpr Header G = Header::Gates;
constexpr Header C = Header::Cv;

struct StreamCase {
  std::string name;
  uint16_t left;
  uint32_t channels;
  std::array<Header, 5> headers;  // headers 2 to 6
  float esx_volts;
};

// What an expander output is asked to do in the current patch.
struct ExpanderUse {
  std::size_t output;  // patch output index
  int header;          // 0 to 5
  int slot;            // 0 to 7
  bool gate;           // gate destination
  float low, high, threshold, gate_volts;
  std::optional<Quantize> quantize;
};

Port expander_port(int header, int slot) {
  Port port;
  port.type = Port::Type::Expander;
  port.header = static_cast<uint8_t>(header + 1);
  port.output = static_cast<uint8_t>(slot);
  return port;
}

// A random patch: channel CVs on every channel (the data channels included,
// where the stream must win), and a random subset of the expander outputs of
// every connected header with random destinations, ranges and scales.
Patch random_patch(std::mt19937& rng, const std::array<Header, 6>& modes, uint32_t channels,
                   std::vector<ExpanderUse>& uses) {
  std::uniform_real_distribution<float> volts(-8.0f, 8.0f);
  std::uniform_int_distribution<int> scale(0, 12);
  Patch patch;
  uses.clear();
  for (uint32_t c = 0; c < channels && c < 16; ++c) {
    Output out;
    out.dest.kind = Dest::Kind::Cv;
    out.dest.port.index = static_cast<uint8_t>(c);
    out.volts = {-10, 10};
    patch.outputs.push_back(out);
  }
  for (int h = 0; h < 6; ++h) {
    if (modes[h] == N) continue;
    for (int slot = 0; slot < 8; ++slot) {
      if (rng() % 10 < 3) continue;  // not every output is used
      ExpanderUse use{patch.outputs.size(), h, slot, rng() % 3 == 0, volts(rng), volts(rng),
                      static_cast<float>(rng() % 5) / 4.0f, volts(rng), std::nullopt};
      if (!use.gate && rng() % 2 == 0) {
        Quantize q;
        q.scale = static_cast<Scale>(scale(rng));
        q.root = static_cast<uint8_t>(rng() % 24);
        use.quantize = q;
      }
      Output out;
      out.dest.kind = use.gate ? Dest::Kind::Gate : Dest::Kind::Cv;
      out.dest.port = expander_port(h, slot);
      out.volts = {use.low, use.high};
      out.threshold = use.threshold;
      out.gate_volts = use.gate_volts;
      out.quantize = use.quantize;
      if (rng() % 4 == 0) out.hold = 1.0f;
      patch.outputs.push_back(out);
      uses.push_back(use);
    }
  }
  return patch;
}

// The engine value of an output for one frame: mostly uniform, sometimes
// exactly a threshold step, so equality (off) is exercised.
float random_value(std::mt19937& rng) {
  if (rng() % 8 == 0) return static_cast<float>(rng() % 5) / 4.0f;
  return std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
}

TEST(Es5Stream, RandomGateAndCvPatternsDecodeExactly) {
  const std::vector<StreamCase> cases = {
      {"every header cv, stream alone", 0, 2, {C, C, C, C, C}, 5},
      {"mixed headers at the end of 16 channels", 14, 16, {C, G, N, C, G}, 5},
      {"every header gates", 3, 6, {G, G, G, G, G}, 5},
      {"ESX-8CV at 10 V full scale", 5, 8, {N, C, N, G, C}, 10},
      {"tiny full scale clamps everything", 0, 4, {C, N, N, N, C}, 0.01f},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::mt19937 rng(1234 + c.left);
    Es5 settings;
    settings.left = c.left;
    settings.headers = c.headers;
    settings.esx_volts = c.esx_volts;
    Renderer renderer(settings, c.channels, 48000);
    ASSERT_TRUE(renderer.es5_on);
    const std::array<Header, 6> modes{G, c.headers[0], c.headers[1], c.headers[2], c.headers[3], c.headers[4]};
    const float steps_per_volt = 2047.0f / std::max(c.esx_volts, 0.1f);

    // The hardware's view, and the values each CV output should be sending:
    // in converter steps, kept when a lane disappears.
    std::array<test::Es5SerialReader, 6> readers;
    std::array<std::array<float, 8>, 6> expected_cv{};
    std::array<std::array<std::optional<uint32_t>, 8>, 6> in_flight{};
    std::vector<ExpanderUse> uses;
    std::vector<float> frame(c.channels);
    int words = 0;

    constexpr int kFrames = 6000;
    for (int f = 0; f < kFrames; ++f) {
      if (f % 700 == 0) renderer.set_lanes(random_patch(rng, modes, c.channels, uses));
      std::array<float, 64> values{};
      for (float& value : values) value = random_value(rng);
      renderer.take_engine_values(values);  // twice, so that nothing glides
      renderer.take_engine_values(values);
      renderer.frame(frame);

      std::array<uint8_t, 6> gate_bytes{};
      for (const ExpanderUse& use : uses) {
        const float value = renderer.engine_values()[use.output];
        const bool on = value > use.threshold;
        if (modes[use.header] == G) {
          if (on) gate_bytes[use.header] = static_cast<uint8_t>(gate_bytes[use.header] | (1u << use.slot));
          continue;
        }
        float v = on ? use.gate_volts : 0.0f;
        if (!use.gate) {
          v = use.low + value * (use.high - use.low);
          if (use.quantize) {
            DegreeList degrees;
            const float period = use.quantize->degrees(degrees);
            v = snap_to_scale(v, degrees, period, static_cast<float>(use.quantize->root) / 12.0f);
          }
        }
        expected_cv[use.header][use.slot] = std::clamp(v * steps_per_volt, -2048.0f, 2047.0f);
      }

      const auto bytes = test::es5_bytes(frame[c.left], frame[c.left + 1]);
      ASSERT_TRUE(bytes) << "frame " << f << ": data samples are not 24-bit words";
      for (int h = 0; h < 6; ++h) {
        SCOPED_TRACE("header " + std::to_string(h + 1) + ", frame " + std::to_string(f));
        const uint8_t byte = (*bytes)[h];
        switch (modes[h]) {
          case N:
            EXPECT_EQ(byte, 0);
            break;
          case G:
            EXPECT_EQ(byte, gate_bytes[h]);
            break;
          case C: {
            // Every output is sent in turn, three frames each; its value is
            // taken in the first of them.
            const int sending = (f % 24) / 3;
            if (f % 3 == 0) {
              in_flight[h][sending] = static_cast<uint32_t>(static_cast<int32_t>(expected_cv[h][sending]) + 2048);
            }
            const auto word = readers[h].feed(byte);
            ASSERT_EQ(word.has_value(), f % 3 == 2);
            if (word) {
              ++words;
              EXPECT_EQ(word->output, sending);
              ASSERT_TRUE(in_flight[h][sending]);
              EXPECT_EQ(word->value, *in_flight[h][sending]);
            }
            break;
          }
        }
      }
    }
    for (const auto& reader : readers) EXPECT_EQ(reader.framing_errors(), 0);
    int cv_headers = 0;
    for (Header mode : modes) cv_headers += mode == C;
    EXPECT_EQ(words, cv_headers * kFrames / 3);
  }
}

// The decoder itself must reject what the hardware would: a word that is not
// an exact 24-bit value, and serial bytes out of order.
TEST(Es5Stream, DecoderRejectsBrokenWordsAndFraming) {
  EXPECT_EQ(test::es5_word(0.0078125f), 0x010000u);
  EXPECT_EQ(test::es5_word(-1.0f), 0x800000u);
  EXPECT_FALSE(test::es5_word(0.3f));
  EXPECT_FALSE(test::es5_word(1.0f));
  EXPECT_FALSE(test::es5_word(std::nanf("")));

  test::Es5SerialReader reader;
  EXPECT_FALSE(reader.feed(0x0C));  // no start marker yet
  EXPECT_EQ(reader.framing_errors(), 1);
  EXPECT_FALSE(reader.feed(0x99));
  EXPECT_FALSE(reader.feed(0x0C));
  const auto word = reader.feed(0x22);
  ASSERT_TRUE(word);
  EXPECT_EQ(word->output, 0);
  EXPECT_EQ(word->value, 2457u);
  EXPECT_FALSE(reader.feed(0x80));
  EXPECT_FALSE(reader.feed(0x00));
  EXPECT_FALSE(reader.feed(0x02));  // no address bank
  EXPECT_EQ(reader.framing_errors(), 2);
}

}  // namespace
}  // namespace lumerand
