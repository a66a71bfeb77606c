// CV renderer: lanes from the patch, and the frame writer with the ES-5 data
// stream.
#include "cv/renderer.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/numbers.hpp"

namespace lumerand {
namespace {

constexpr float kSampleVolts = 10.0f;  // a sample of 1.0 is 10 V
constexpr float kCvMin = -2048.0f;     // ESX-8CV converter range
constexpr float kCvMax = 2047.0f;
constexpr uint32_t kSerialFrames = 24;  // 8 outputs, 3 frames each

// Volts that are not a number (an infinite range) play 0 V: a DC-coupled
// output may turn a NaN sample into full scale.
inline float volts_to_sample(float volts) {
  const float s = volts / kSampleVolts;
  if (s > -1.0f) return s < 1.0f ? s : 1.0f;
  return s <= -1.0f ? -1.0f : 0.0f;  // NaN is neither
}

// The next byte of an ESX-8CV header's serial stream. Each output takes three
// frames: a start marker with the low five bits, the middle five bits, and
// the output's address with the top two bits. `read_steps` gives an output's
// value in converter steps; it is called at the first of its three frames.
template <class ReadSteps>
inline uint8_t next_serial_byte(SerialSender& sender, ReadSteps&& read_steps) {
  const uint32_t output = sender.state / 3;
  const uint32_t phase = sender.state % 3;
  sender.state = (sender.state + 1) % kSerialFrames;
  switch (phase) {
    case 0: {
      const float v = read_steps(output);
      // Truncated; NaN gives 0. Clamped first so the conversion is defined.
      const int32_t steps = std::isnan(v) ? 0 : static_cast<int32_t>(std::clamp(v, kCvMin, kCvMax));
      sender.value = static_cast<uint32_t>(steps + 2048);
      return static_cast<uint8_t>(0x80 | (sender.value & 0x1F));
    }
    case 1:
      return static_cast<uint8_t>((sender.value >> 5) & 0x1F);
    default: {
      const uint32_t bank = output < 4 ? 0x20 : 0x40;
      return static_cast<uint8_t>(bank | ((output & 3) << 2) | (sender.value >> 10));
    }
  }
}

// Three header bytes as one signed 24-bit word, scaled to a sample.
inline float word_sample(uint8_t high, uint8_t mid, uint8_t low) {
  const int32_t word = (int32_t{high} << 16) | (int32_t{mid} << 8) | int32_t{low};
  const int32_t signed_word = (word & 0x800000) ? word - 0x1000000 : word;
  return static_cast<float>(signed_word) / 8388608.0f;
}

// A lane's value: gliding from the previous to the current engine value, or
// the current one for lanes that switch at engine steps.
inline float lane_value(const Lane& lane, const std::array<float, Renderer::kOutputs>& previous,
                        const std::array<float, Renderer::kOutputs>& current, float glide) {
  const float now = current[lane.output];
  if (!lane.interpolate) return now;
  return num::crossfade(previous[lane.output], now, glide);
}

// The volts of an expander CV lane before its scale: its gate level for a
// gate destination (strict comparison), else its range. A value that is not
// finite plays 0 V (see playable).
inline float expander_volts(const Lane& lane, float c) {
  if (lane.gate) return c > lane.threshold ? lane.high : 0.0f;
  return lane.low + c * (lane.high - lane.low);
}

// A lane value that is not finite (NaN from a runaway source, or an
// infinity) plays 0 V on every kind of lane: a gate is off, a voltage is 0
// before any quantizer.
inline bool playable(float c) { return std::isfinite(c); }

}  // namespace

Renderer::Renderer(std::optional<Es5> es5, uint32_t channel_count, uint32_t rate)
    : channels(std::max<uint64_t>(channel_count, 1)),
      sample_rate(static_cast<double>(rate)),
      ms_per_sample(1000.0 / static_cast<double>(rate)) {
  lanes.reserve(kOutputs);
  periods.fill(1.0f);
  for (auto& header : expander_lane_) header.fill(kNoLane);
  if (es5 && uint64_t{es5->left} + 1 < channels) {
    es5_on = true;
    es5_left = es5->left;
    esx_scale = 2047.0f / std::max(es5->esx_volts, 0.1f);
    for (std::size_t h = 0; h < es5->headers.size(); ++h) header_modes[h + 1] = es5->headers[h];
  }
}

void Renderer::set_lanes(const Patch& patch) {
  // An expander CV output keeps the value of its last frame when its lane
  // goes; settle every driven output now, with the scales still in place.
  for (std::size_t h = 0; h < kHeaders; ++h) {
    for (std::size_t slot = 0; slot < kHeaderOutputs; ++slot) {
      const uint8_t index = expander_lane_[h][slot];
      expander_lane_[h][slot] = kNoLane;
      if (index == kNoLane || !framed_since_lanes_) continue;
      esx_volts[h][slot] = expander_lane_volts(lanes[index]);
    }
  }
  framed_since_lanes_ = false;
  channel_snaps_.fill(SnapRegion{});
  for (auto& header : expander_snaps_) header.fill(SnapRegion{});

  lanes.clear();
  channel_cv_lanes_.count = 0;
  channel_gate_lanes_.count = 0;
  expander_gate_lanes_.count = 0;
  std::array<uint8_t, 256> channel_lane;  // the last lane on each channel
  channel_lane.fill(kNoLane);
  const std::size_t count = std::min(patch.outputs.size(), kOutputs);
  for (std::size_t j = 0; j < count; ++j) {
    const Output& out = patch.outputs[j];
    const bool is_cv = out.dest.kind == Dest::Kind::Cv;
    const bool is_gate = out.dest.kind == Dest::Kind::Gate;
    if (!out.enabled || !(is_cv || is_gate)) continue;

    Lane lane;
    const Port& port = out.dest.port;
    if (port.type == Port::Type::Channel) {
      if (port.index >= channels) continue;
      lane.kind = is_cv ? Lane::Kind::ChannelCv : Lane::Kind::ChannelGate;
      lane.target = port.index;
    } else {
      if (!es5_on || port.header < 1 || port.header > kHeaders || port.output >= kHeaderOutputs) continue;
      // The header's mode decides the kind, whatever the destination.
      const Header mode = header_modes[port.header - 1];
      if (mode == Header::None) continue;
      lane.kind = mode == Header::Gates ? Lane::Kind::ExpanderGate : Lane::Kind::ExpanderCv;
      lane.target = port.header - 1;
      lane.slot = port.output;
    }

    lane.output = j;
    lane.threshold = out.threshold;
    lane.gate = is_gate;
    if (is_gate) {
      lane.low = 0;
      lane.high = out.gate_volts;
    } else {
      lane.low = out.volts[0];
      lane.high = out.volts[1];
      if (out.quantize) {
        periods[j] = out.quantize->degrees(degrees[j]);
        roots[j] = static_cast<float>(out.quantize->root) / 12.0f;
        lane.quantized = true;
      }
    }
    // Clock, run and reset signals, held values and gates switch at engine
    // steps; only a plain routed voltage glides.
    lane.interpolate = out.signal.kind == Signal::Kind::Routed && !out.hold && is_cv;

    const std::size_t index = lanes.size();
    lanes.push_back(lane);
    switch (lane.kind) {
      case Lane::Kind::ChannelCv:
      case Lane::Kind::ChannelGate: channel_lane[lane.target] = static_cast<uint8_t>(index); break;
      case Lane::Kind::ExpanderGate: expander_gate_lanes_.add(index); break;
      case Lane::Kind::ExpanderCv: expander_lane_[lane.target][lane.slot] = static_cast<uint8_t>(index); break;
    }
  }
  for (const uint8_t index : channel_lane) {
    if (index == kNoLane) continue;
    (lanes[index].kind == Lane::Kind::ChannelCv ? channel_cv_lanes_ : channel_gate_lanes_).add(index);
  }
}

uint64_t Renderer::take_due_steps() {
  fraction_ += ms_per_sample;
  const double whole = std::clamp(std::trunc(fraction_), 0.0, 4294967295.0);
  fraction_ -= whole;
  return static_cast<uint64_t>(whole);
}

void Renderer::take_engine_values(const std::array<float, kOutputs>& outputs) {
  previous_ = current_;
  current_ = outputs;
}

void Renderer::frame(std::span<float> samples) {
  const std::size_t written = std::min<std::size_t>(samples.size(), channels);
  std::fill_n(samples.begin(), written, 0.0f);
  esx_gates.fill(0);
  const float glide = static_cast<float>(fraction_);

  for (std::size_t i = 0; i < channel_cv_lanes_.count; ++i) {
    const std::size_t index = channel_cv_lanes_.index[i];
    const Lane& lane = lanes[index];
    const float c = lane_value(lane, previous_, current_, glide);
    float v = lane.low + c * (lane.high - lane.low);
    if (lane.quantized) v = snap(channel_snaps_[index], lane.output, v);
    if (lane.target < written) samples[lane.target] = playable(c) ? volts_to_sample(v) : 0.0f;
  }

  // Gate comparisons are strict: a value at the threshold is off.
  for (std::size_t i = 0; i < channel_gate_lanes_.count; ++i) {
    const Lane& lane = lanes[channel_gate_lanes_.index[i]];
    const float c = current_[lane.output];
    const float on = volts_to_sample(lane.high);
    if (lane.target < written) samples[lane.target] = playable(c) && c > lane.threshold ? on : 0.0f;
  }

  for (std::size_t i = 0; i < expander_gate_lanes_.count; ++i) {
    const Lane& lane = lanes[expander_gate_lanes_.index[i]];
    const uint8_t bit = static_cast<uint8_t>(1u << lane.slot);
    uint8_t& byte = esx_gates[lane.target];
    const float c = lane_value(lane, previous_, current_, glide);
    const bool on = playable(c) && c > lane.threshold;
    byte = static_cast<uint8_t>(on ? byte | bit : byte & ~bit);
  }

  if (es5_on) write_es5(samples.first(written));
  framed_since_lanes_ = true;
}

// The volts of an expander CV lane with its scale applied, from the engine
// values of the last frame.
float Renderer::expander_lane_volts(const Lane& lane) const {
  const float c = lane_value(lane, previous_, current_, static_cast<float>(fraction_));
  if (!playable(c)) return 0.0f;
  const float v = expander_volts(lane, c);
  return lane.quantized ? snap_to_scale(v, degrees[lane.output], periods[lane.output], roots[lane.output]) : v;
}

float Renderer::esx_cv(std::size_t header, std::size_t output) const {
  const uint8_t index = expander_lane_[header][output];
  const float v = index != kNoLane && framed_since_lanes_ ? expander_lane_volts(lanes[index]) : esx_volts[header][output];
  return std::clamp(v * esx_scale, kCvMin, kCvMax);
}

// The converter steps of an expander CV output being read in this frame:
// from its lane with this frame's engine values, else the value it kept.
float Renderer::expander_steps(std::size_t header, std::size_t output) {
  const uint8_t index = expander_lane_[header][output];
  float v = esx_volts[header][output];
  if (index != kNoLane) {
    const Lane& lane = lanes[index];
    const float c = lane_value(lane, previous_, current_, static_cast<float>(fraction_));
    v = 0.0f;
    if (playable(c)) {
      v = expander_volts(lane, c);
      if (lane.quantized) v = snap(expander_snaps_[header][output], lane.output, v);
    }
  }
  return std::clamp(v * esx_scale, kCvMin, kCvMax);
}

// The six header bytes of this frame, packed into two signed 24-bit words on
// channels es5_left and es5_left + 1. Written after the lanes, so those two
// channels always carry the data stream. The serial senders advance once per
// frame even when a short span leaves no room for the words.
void Renderer::write_es5(std::span<float> samples) {
  std::array<uint8_t, kHeaders> bytes{};
  for (std::size_t h = 0; h < kHeaders; ++h) {
    switch (header_modes[h]) {
      case Header::None: bytes[h] = 0; break;
      case Header::Gates: bytes[h] = esx_gates[h]; break;
      case Header::Cv:
        bytes[h] = next_serial_byte(serial[h], [&](uint32_t output) { return expander_steps(h, output); });
        break;
    }
  }
  if (es5_left < samples.size()) samples[es5_left] = word_sample(bytes[0], bytes[1], bytes[2]);
  if (es5_left + 1 < samples.size()) samples[es5_left + 1] = word_sample(bytes[3], bytes[4], bytes[5]);
}

}  // namespace lumerand
