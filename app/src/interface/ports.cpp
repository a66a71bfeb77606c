// Port and input lists with their front-panel labels.
#include "interface/ports.hpp"

#include <algorithm>

namespace lumerand::interface {

namespace {

std::string numbered(std::string_view text, uint32_t number) { return std::string(text) + std::to_string(number); }

// The ES-10 occupies eight channels from `first` on; its range is honoured
// under generic and es8 only.
bool in_es10(const Config& config, uint32_t first, uint32_t channel) {
  // Half-open range: with first at 8, channels 8 to 15 belong to the ES-10 and 16 does not.
  return (config.profile == Profile::Generic || config.profile == Profile::Es8) && config.es10 &&
         channel >= first && channel < first + 8u;
}

Port channel_port(uint32_t channel) {
  Port port;
  port.type = Port::Type::Channel;
  port.index = static_cast<uint8_t>(channel);
  return port;
}

// The output is counted from 0 here, while the labels count from 1.
Port expander_port(uint8_t header, uint8_t output) {
  Port port;
  port.type = Port::Type::Expander;
  port.header = header;
  port.output = output;
  return port;
}

}  // namespace

std::optional<std::string> output_label(const Config& config, uint32_t a) {
  // Asked before the profile, so an ES-10 label replaces the profile's own. With its outputs
  // starting at 8, channel 10 is "ES-10 out 3", even under es8, where it would be "ADAT out 3".
  if (config.es10 && in_es10(config, config.es10->outputs, a)) return numbered("ES-10 out ", a - config.es10->outputs + 1);
  switch (config.profile) {
    case Profile::Es8:
      if (a < 8) return numbered("ES-8 out ", a + 1);
      if (a < 16) return numbered("ADAT out ", a - 7);
      return std::nullopt;
    case Profile::Es9:
      // Channels 0 to 7 and those from 16 on get no label, and output_ports leaves out a channel
      // without one.
      if (a >= 8 && a < 16) return numbered("ES-9 out ", a - 7);
      return std::nullopt;
    case Profile::Ntx8cv:
      if (a < 8) return numbered("NTX-8CV out ", a + 1);
      return std::nullopt;
    case Profile::Generic: return numbered("Out ", a + 1);
  }
  return std::nullopt;
}

std::optional<std::string> input_label(const Config& config, uint32_t a) {
  if (config.es10 && in_es10(config, config.es10->inputs, a)) return numbered("ES-10 in ", a - config.es10->inputs + 1);
  switch (config.profile) {
    case Profile::Es8:
      if (a < 4) return numbered("ES-8 in ", a + 1);
      // ADAT follows the four inputs of the ES-8, so channel 4 is "ADAT in 1" and channel 11 is
      // "ADAT in 8".
      if (a < 12) return numbered("ADAT in ", a - 3);
      return std::nullopt;
    case Profile::Es9:
      if (a < 14) return numbered("ES-9 in ", a + 1);
      return std::nullopt;
    case Profile::Ntx8cv: return std::nullopt;  // the NTX-8CV offers no inputs
    case Profile::Generic: return numbered("In ", a + 1);
  }
  return std::nullopt;
}

// Channel ports come first, in channel order, then the expander ports by header and output.
std::vector<PortInfo> output_ports(const Config& config, uint32_t outputs) {
  std::vector<PortInfo> ports;
  // Also guards the dereferences of config.es5 below, since it is true only when there is an ES-5.
  const bool es5 = es5_active(config);
  for (uint32_t a = 0; a < outputs; ++a) {
    // The ES-5 data stream takes channels left and left + 1.
    if (es5 && (a == config.es5->left || a == config.es5->left + 1u)) continue;
    if (std::optional<std::string> label = output_label(config, a)) {
      ports.push_back({channel_port(a), std::move(*label), true, true});
    }
  }
  if (!es5) return ports;
  // Header 1: the ES-5's own gates.
  for (uint8_t n = 1; n <= 8; ++n) {
    // Gate 1 is stored as output 0. The two flags are false, true for gates and true, false for
    // control voltages; plain channels have both set.
    ports.push_back({expander_port(1, n - 1), numbered("ES-5 gate ", n), false, true});
  }
  // Headers 2 to 6: an ESX-8GT (gates) or an ESX-8CV (control voltages) each.
  for (uint8_t i = 0; i < 5; ++i) {
    const Header kind = config.es5->headers[i];
    // An empty header adds no ports but keeps its number, so later headers are not renumbered.
    if (kind == Header::None) continue;
    // The array starts at header 2: headers[0] is header 2 and headers[4] is header 6.
    const uint8_t header = i + 2;
    for (uint8_t n = 1; n <= 8; ++n) {
      if (kind == Header::Gates) {
        ports.push_back(
            {expander_port(header, n - 1), numbered(numbered("ESX-8GT ", header) + " gate ", n), false, true});
      } else {
        // Taken for whatever kind is neither None nor Gates. Output 3 on header 4 reads "ESX-8CV 4
        // out 3".
        ports.push_back({expander_port(header, n - 1), numbered(numbered("ESX-8CV ", header) + " out ", n), true, false});
      }
    }
  }
  return ports;
}

std::vector<InputInfo> input_list(const Config& config, uint32_t inputs) {
  std::vector<InputInfo> list;
  const uint32_t listed = std::min(inputs, kListedInputs);
  for (uint32_t a = 0; a < listed; ++a) {
    if (std::optional<std::string> label = input_label(config, a)) {
      // Stores the channel number, not the place in the list, because the two differ once an
      // unlabelled channel has been skipped.
      list.push_back({static_cast<uint16_t>(a), std::move(*label)});
    }
  }
  return list;
}

}  // namespace lumerand::interface
