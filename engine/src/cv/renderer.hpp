// CV renderer: plays the engine's 64 output values (0 to 1, one update per
// millisecond) as samples of a DC-coupled audio interface, one frame at a
// time. A sample carries volts / 10. Outputs routed to interface channels
// become control voltages or gate levels; outputs routed to an ES-5 and its
// expanders travel in the ES-5 data stream on two channels: gate bits for the
// ES-5's own gates and ESX-8GT headers, and a serial word stream for ESX-8CV
// headers.
//
// Owned by the output stream callback and used only on that real-time thread:
// `frame` and `set_lanes` allocate nothing (all storage is fixed at
// construction).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "cv/es5.hpp"
#include "settings/patch.hpp"
#include "settings/quantize.hpp"

namespace lumerand {

// One patch output that the renderer plays.
struct Lane {
  enum class Kind : uint8_t { ChannelCv, ChannelGate, ExpanderCv, ExpanderGate };
  Kind kind = Kind::ChannelCv;
  uint64_t target = 0;  // channel kinds: interface channel; expander kinds: header - 1 (0 to 5)
  uint64_t slot = 0;    // expander kinds: output on the header (0 to 7)
  uint64_t output = 0;  // index of the patch output (0 to 63)
  float low = 0;        // cv: the output's volts pair; gate: 0 and gateVolts
  float high = 0;
  float threshold = 0;
  bool gate = false;         // the output's destination is a gate
  bool quantized = false;    // the output's degrees are held in the renderer
  bool interpolate = false;  // glides between engine steps
};

// The serial CV sender of one ESX-8CV header: it sends the eight outputs one
// after another, three frames each. `state` is output * 3 + phase (0 to 23);
// `value` is the 12-bit value being sent, read at phase 0.
struct SerialSender {
  uint32_t state = 0;
  uint32_t value = 0;
};

struct Renderer {
  static constexpr std::size_t kOutputs = 64;   // the engine's outputs
  static constexpr std::size_t kHeaders = 6;    // expansion headers 1 to 6
  static constexpr std::size_t kHeaderOutputs = 8;

  // es5: the ES-5 settings or none. channels: samples per frame (0 counts as
  // 1, a frame always has a sample). sample_rate in Hz.
  Renderer(std::optional<Es5> es5, uint32_t channels, uint32_t sample_rate);

  // Rebuilds the lanes and the quantizer tables from the patch's first 64
  // outputs. Expander values, serial senders and the engine values are kept.
  void set_lanes(const Patch& patch);

  // Writes one frame of `channels` samples. A shorter span gets only the
  // samples that fit; lanes and data channels beyond it are not written.
  void frame(std::span<float> samples);

  bool es5_on = false;
  uint64_t es5_left = 0;
  uint64_t channels = 1;
  double sample_rate = 0;
  double ms_per_sample = 0;

  std::vector<Lane> lanes;  // room for 64 reserved at construction

  // Per patch output: scale degrees within one period, the period and the
  // root, all in volts.
  std::array<DegreeList, kOutputs> degrees{};
  std::array<float, kOutputs> periods{};
  std::array<float, kOutputs> roots{};

  // The engine's output values before and after its most recent step, and
  // the time since that step in milliseconds; the output callback keeps them.
  std::array<float, kOutputs> previous{};
  std::array<float, kOutputs> current{};
  double fraction = 0;

  // Expander gate bits of the frame being written, and every expander CV
  // output in converter steps (-2048 to 2047), kept from frame to frame.
  std::array<std::array<bool, kHeaderOutputs>, kHeaders> esx_gates{};
  std::array<std::array<float, kHeaderOutputs>, kHeaders> esx_cv{};
  std::array<SerialSender, kHeaders> serial{};
  float esx_scale = 2047.0f / 5.0f;  // converter steps per volt
  std::array<Header, kHeaders> header_modes{Header::Gates, Header::None, Header::None,
                                            Header::None,  Header::None, Header::None};

 private:
  void write_es5(std::span<float> samples);
};

}  // namespace lumerand
