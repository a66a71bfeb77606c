// The records that report the audio interface back to the page: one audio
// device, one output port an output can be sent to, one input channel, and
// all of them together with the settings and the status (the answer of
// interface_info and interface_set). Channel numbers count from 0, labels
// from 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface/config.hpp"
#include "interface/status.hpp"
#include "json/writer.hpp"
#include "settings/patch.hpp"

namespace lumerand::interface {

struct DeviceInfo {
  std::string name;
  uint16_t outputs = 0;  // largest output channel count the device offers
  uint16_t inputs = 0;   // likewise for input
  Profile profile;       // guessed from the name

  bool operator==(const DeviceInfo&) const = default;
};

struct PortInfo {
  Port port;
  std::string label;  // as shown to the user
  bool cv = false;    // a control voltage can be sent there
  bool gate = false;  // a gate can be sent there

  bool operator==(const PortInfo&) const = default;
};

struct InputInfo {
  uint16_t channel = 0;
  std::string label;

  bool operator==(const InputInfo&) const = default;
};

struct InterfaceInfo {
  Config config;
  Status status;
  std::vector<DeviceInfo> devices;
  std::vector<PortInfo> ports;
  std::vector<InputInfo> inputs;

  // {"config","status","devices","ports","inputs"}, compact.
  std::string to_json() const;

  bool operator==(const InterfaceInfo&) const = default;
};

// Each record as the next value of an open writer, every key in field order.
void write_status(json::Writer& writer, const Status& status);
void write_device(json::Writer& writer, const DeviceInfo& device);
void write_port(json::Writer& writer, const PortInfo& port);
void write_input(json::Writer& writer, const InputInfo& input);

}  // namespace lumerand::interface
