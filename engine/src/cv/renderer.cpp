// CV renderer: lanes from the patch, and the frame writer with the ES-5 data
// stream.
#include "cv/renderer.hpp"

#include <algorithm>
#include <cmath>

namespace lumerand {
namespace {

constexpr float kSampleVolts = 10.0f;  // a sample of 1.0 is 10 V
constexpr float kCvMin = -2048.0f;     // ESX-8CV converter range
constexpr float kCvMax = 2047.0f;
constexpr uint32_t kSerialFrames = 24;  // 8 outputs, 3 frames each

inline float volts_to_sample(float volts) { return std::clamp(volts / kSampleVolts, -1.0f, 1.0f); }

// The next byte of an ESX-8CV header's serial stream. Each output takes three
// frames: a start marker with the low five bits, the middle five bits, and
// the output's address with the top two bits.
inline uint8_t next_serial_byte(SerialSender& sender, const std::array<float, 8>& cv) {
  const uint32_t output = sender.state / 3;
  const uint32_t phase = sender.state % 3;
  sender.state = (sender.state + 1) % kSerialFrames;
  switch (phase) {
    case 0: {
      const float v = cv[output];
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

inline uint8_t gate_byte(const std::array<bool, 8>& gates) {
  uint8_t byte = 0;
  for (uint32_t i = 0; i < 8; ++i) byte = static_cast<uint8_t>(byte | (gates[i] ? 1u << i : 0u));
  return byte;
}

// Three header bytes as one signed 24-bit word, scaled to a sample.
inline float word_sample(uint8_t high, uint8_t mid, uint8_t low) {
  const int32_t word = (int32_t{high} << 16) | (int32_t{mid} << 8) | int32_t{low};
  const int32_t signed_word = (word & 0x800000) ? word - 0x1000000 : word;
  return static_cast<float>(signed_word) / 8388608.0f;
}

}  // namespace

Renderer::Renderer(std::optional<Es5> es5, uint32_t channel_count, uint32_t rate)
    : channels(std::max<uint64_t>(channel_count, 1)),
      sample_rate(static_cast<double>(rate)),
      ms_per_sample(1000.0 / static_cast<double>(rate)) {
  lanes.reserve(kOutputs);
  periods.fill(1.0f);
  if (es5 && uint64_t{es5->left} + 1 < channels) {
    es5_on = true;
    es5_left = es5->left;
    esx_scale = 2047.0f / std::max(es5->esx_volts, 0.1f);
    for (std::size_t h = 0; h < es5->headers.size(); ++h) header_modes[h + 1] = es5->headers[h];
  }
}

void Renderer::set_lanes(const Patch& patch) {
  lanes.clear();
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
    lanes.push_back(lane);
  }
}

void Renderer::frame(std::span<float> samples) {
  const std::size_t written = std::min<std::size_t>(samples.size(), channels);
  std::fill_n(samples.begin(), written, 0.0f);
  for (auto& header : esx_gates) header.fill(false);

  const float glide = static_cast<float>(fraction);
  for (const Lane& lane : lanes) {
    const std::size_t o = lane.output;
    const float c = lane.interpolate ? previous[o] + (current[o] - previous[o]) * glide : current[o];
    // Strict comparison: a value at the threshold, or NaN, is off.
    const bool gate_on = c > lane.threshold;

    switch (lane.kind) {
      case Lane::Kind::ChannelCv: {
        float v = lane.low + c * (lane.high - lane.low);
        if (lane.quantized) v = snap_to_scale(v, degrees[o], periods[o], roots[o]);
        if (lane.target < written) samples[lane.target] = volts_to_sample(v);
        break;
      }
      case Lane::Kind::ChannelGate:
        if (lane.target < written) samples[lane.target] = gate_on ? volts_to_sample(lane.high) : 0.0f;
        break;
      case Lane::Kind::ExpanderCv: {
        float v;
        if (lane.gate) {
          v = gate_on ? lane.high : 0.0f;
        } else {
          v = lane.low + c * (lane.high - lane.low);
          if (lane.quantized) v = snap_to_scale(v, degrees[o], periods[o], roots[o]);
        }
        esx_cv[lane.target][lane.slot] = std::clamp(v * esx_scale, kCvMin, kCvMax);
        break;
      }
      case Lane::Kind::ExpanderGate:
        esx_gates[lane.target][lane.slot] = gate_on;
        break;
    }
  }

  if (es5_on) write_es5(samples.first(written));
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
      case Header::Gates: bytes[h] = gate_byte(esx_gates[h]); break;
      case Header::Cv: bytes[h] = next_serial_byte(serial[h], esx_cv[h]); break;
    }
  }
  if (es5_left < samples.size()) samples[es5_left] = word_sample(bytes[0], bytes[1], bytes[2]);
  if (es5_left + 1 < samples.size()) samples[es5_left + 1] = word_sample(bytes[3], bytes[4], bytes[5]);
}

}  // namespace lumerand
