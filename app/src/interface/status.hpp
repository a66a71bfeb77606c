// What the interface thread achieved with the current audio-interface
// settings, as it publishes it for the commands and the live readout. Its
// JSON writer is with the other reporting records (interface/records.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumerand::interface {

struct Status {
  bool running = false;              // the output stream plays
  std::optional<std::string> error;  // why it does not
  uint32_t sample_rate = 0;          // of the output stream, in Hz
  uint16_t outputs = 0;              // channels of the output stream
  uint16_t inputs = 0;               // channels of the input stream, 0 without one

  bool operator==(const Status&) const = default;
};

}  // namespace lumerand::interface
