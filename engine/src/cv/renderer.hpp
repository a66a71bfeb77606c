// CV renderer: plays the engine's 64 output values (0 to 1, one update per
// millisecond) as samples of a DC-coupled audio interface, one frame at a
// time. A sample carries volts / 10. Outputs routed to interface channels
// become control voltages or gate levels; outputs routed to an ES-5 and its
// expanders travel in the ES-5 data stream on two channels: gate bits for the
// ES-5's own gates and ESX-8GT headers, and a serial word stream for ESX-8CV
// headers.
//
// Every sample is finite. An engine value that is not finite (a source that
// ran away to NaN) plays 0 V on its lane: its voltage is 0, its gate off.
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
#include "settings/snap_region.hpp"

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

class Renderer {
 public:
  static constexpr std::size_t kOutputs = 64;  // the engine's outputs
  static constexpr std::size_t kHeaders = 6;   // expansion headers 1 to 6
  static constexpr std::size_t kHeaderOutputs = 8;

  // es5: the ES-5 settings or none. channels: samples per frame (0 counts as
  // 1, a frame always has a sample). sample_rate in Hz.
  Renderer(std::optional<Es5> es5, uint32_t channels, uint32_t sample_rate);

  // Rebuilds the lanes and the quantizer tables from the patch's first 64
  // outputs. Expander values, serial senders and the engine values are kept.
  void set_lanes(const Patch& patch);

  // The engine steps due before the next frame: the frame's time is added
  // to the time since the engine's last step, and the whole milliseconds in
  // it are taken out and returned.
  uint64_t take_due_steps();

  // The engine's output values after one more step, given once per step in
  // step order: lanes glide from the values of the step before towards these.
  void take_engine_values(const std::array<float, kOutputs>& outputs);

  // The engine values of the latest step, and the milliseconds since it
  // (0 to below 1): how far the gliding lanes have come.
  const std::array<float, kOutputs>& engine_values() const { return current_; }
  double ms_since_step() const { return fraction_; }

  // Writes one frame of `channels` samples. A shorter span gets only the
  // samples that fit; lanes and data channels beyond it are not written.
  void frame(std::span<float> samples);

  // The value of an expander CV output in converter steps (-2048 to 2047) as
  // of the last frame: what its header sends when it next reads it.
  float esx_cv(std::size_t header, std::size_t output) const;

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

  // Expander gate bits of the frame being written, one byte per header (bit i
  // is output i).
  std::array<uint8_t, kHeaders> esx_gates{};
  // The volts (scale applied) that an expander CV output without a lane
  // keeps sending: 0 at construction, then the value of its last frame with
  // a lane. While a lane drives an output, its value is computed from the
  // lane when the serial sender reads it (see esx_cv).
  std::array<std::array<float, kHeaderOutputs>, kHeaders> esx_volts{};
  std::array<SerialSender, kHeaders> serial{};
  float esx_scale = 2047.0f / 5.0f;  // converter steps per volt
  std::array<Header, kHeaders> header_modes{Header::Gates, Header::None, Header::None,
                                            Header::None,  Header::None, Header::None};

 private:
  // The engine's output values before and after its latest step, and the
  // time since that step in milliseconds. They change only right before a
  // frame is written, so between frames they are still the last frame's.
  std::array<float, kOutputs> previous_{};
  std::array<float, kOutputs> current_{};
  double fraction_ = 0;

  // The lanes by the part of the frame they write. A channel carries only
  // the last of the lanes on it (in patch order), so the earlier ones are left
  // out and the channel CVs and gates can each run in a list of their own;
  // expander gates set bits and keep every lane, in patch order.
  struct LaneList {
    std::array<uint8_t, kOutputs> index{};
    std::size_t count = 0;
    void add(std::size_t lane) { index[count++] = static_cast<uint8_t>(lane); }
  };
  LaneList channel_cv_lanes_;
  LaneList channel_gate_lanes_;
  LaneList expander_gate_lanes_;

  // Expander CV outputs are read by their header once every 24 frames, so a
  // frame computes only the outputs being read: the lane that drives each
  // output (kNoLane: none). set_lanes settles the last value of every driven
  // output before the lanes change.
  static constexpr uint8_t kNoLane = 0xFF;
  std::array<std::array<uint8_t, kHeaderOutputs>, kHeaders> expander_lane_{};
  bool framed_since_lanes_ = false;  // a frame was written since the lanes were set

  // The last snapped voltage of every channel lane and of every expander CV
  // output, with the inputs that snap to it, so a voltage that stays near a
  // degree is not searched again. Emptied whenever the scales change.
  std::array<SnapRegion, kOutputs> channel_snaps_{};
  std::array<std::array<SnapRegion, kHeaderOutputs>, kHeaders> expander_snaps_{};

  float snap(SnapRegion& memory, std::size_t output, float volts) {
    if (!memory.contains(volts)) memory = snap_region(volts, degrees[output], periods[output], roots[output]);
    return memory.snapped;
  }
  float expander_steps(std::size_t header, std::size_t output);
  float expander_lane_volts(const Lane& lane) const;
  void write_es5(std::span<float> samples);
};

}  // namespace lumerand
