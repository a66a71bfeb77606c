// JSON writers of the records that report the audio interface.
#include "interface/records.hpp"

namespace lumerand::interface {

void write_status(json::Writer& w, const Status& status) {
  w.begin_object();
  w.key("running");
  w.boolean(status.running);
  w.key("error");
  w.string_or_null(status.error);
  w.key("sampleRate");
  w.number(status.sample_rate);
  w.key("outputs");
  w.number(status.outputs);
  w.key("inputs");
  w.number(status.inputs);
  w.end_object();
}

void write_device(json::Writer& w, const DeviceInfo& device) {
  w.begin_object();
  w.key("name");
  w.string(device.name);
  w.key("outputs");
  w.number(device.outputs);
  w.key("inputs");
  w.number(device.inputs);
  w.key("profile");
  w.string(device.profile.name());
  w.end_object();
}

void write_port(json::Writer& w, const PortInfo& port) {
  w.begin_object();
  w.key("port");
  w.raw(port.port.to_json());
  w.key("label");
  w.string(port.label);
  w.key("cv");
  w.boolean(port.cv);
  w.key("gate");
  w.boolean(port.gate);
  w.end_object();
}

void write_input(json::Writer& w, const InputInfo& input) {
  w.begin_object();
  w.key("channel");
  w.number(input.channel);
  w.key("label");
  w.string(input.label);
  w.end_object();
}

std::string InterfaceInfo::to_json() const {
  json::Writer w;
  // About 80 bytes per listed entry.
  w.reserve(256 + 80 * (devices.size() + ports.size() + inputs.size()));
  w.begin_object();
  w.key("config");
  write_config(w, config);
  w.key("status");
  write_status(w, status);
  w.key("devices");
  w.begin_array();
  for (const DeviceInfo& device : devices) write_device(w, device);
  w.end_array();
  w.key("ports");
  w.begin_array();
  for (const PortInfo& port : ports) write_port(w, port);
  w.end_array();
  w.key("inputs");
  w.begin_array();
  for (const InputInfo& input : inputs) write_input(w, input);
  w.end_array();
  w.end_object();
  return w.take();
}

}  // namespace lumerand::interface
