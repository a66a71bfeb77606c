// The output ports and input channels of the audio interface, with the labels
// of the hardware's front panel, for the current settings and channel counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interface/config.hpp"
#include "interface/records.hpp"

namespace lumerand::interface {

// Inputs beyond this many are never listed (the engine reads 32 CV inputs).
inline constexpr uint32_t kListedInputs = 32;

// The label of output channel `channel` (from 0) under the settings' profile
// and ES-10; none when the channel has no port.
std::optional<std::string> output_label(const Config& config, uint32_t channel);

// Likewise for input channel `channel`.
std::optional<std::string> input_label(const Config& config, uint32_t channel);

// Every port an output can be sent to: the labelled channels (without the two
// that carry the ES-5 data stream when the ES-5 is active), then the ES-5's
// eight gates and eight ports per expander header that holds an expander.
std::vector<PortInfo> output_ports(const Config& config, uint32_t outputs);

// The labelled input channels among the first min(inputs, 32).
std::vector<InputInfo> input_list(const Config& config, uint32_t inputs);

}  // namespace lumerand::interface
