// JSON writers of the records that report the audio interface.
#include "interface/records.hpp"

namespace lumerand::interface {

namespace {

// Calls element once per entry, in list order; each call must write exactly one value, because the
// array stays open around it. An empty list gives an empty array.
template <class T, class Element>
void write_list(json::Writer& w, const std::vector<T>& list, Element&& element) {
  w.begin_array();
  for (const T& entry : list) element(w, entry);
  w.end_array();
}

}  // namespace

// A status that is not running can still carry a rate and channel counts: after a device loss,
// watch_streams publishes those the streams ran with.
void write_status(json::Writer& w, const Status& status) {
  w.begin_object();
  w.member("running", status.running);
  w.member("error", status.error);
  w.member("sampleRate", status.sample_rate);
  w.member("outputs", status.outputs);
  w.member("inputs", status.inputs);
  w.end_object();
}

void write_device(json::Writer& w, const DeviceInfo& device) {
  w.begin_object();
  w.member("name", device.name);
  w.member("outputs", device.outputs);
  w.member("inputs", device.inputs);
  w.member("profile", device.profile.name());
  w.end_object();
}

void write_port(json::Writer& w, const PortInfo& port) {
  w.begin_object();
  // The port's to_json gives finished JSON text, so it goes in raw; as a string member it would be
  // quoted and escaped.
  w.member("port", [&] { w.raw(port.port.to_json()); });
  w.member("label", port.label);
  w.member("cv", port.cv);
  w.member("gate", port.gate);
  w.end_object();
}

void write_input(json::Writer& w, const InputInfo& input) {
  w.begin_object();
  w.member("channel", input.channel);
  w.member("label", input.label);
  w.end_object();
}

// Each lambda writes its key's value into this same writer, so nested records land in place. With
// 2 devices, 16 ports and 8 inputs, 256 + 80 * 26 = 2336 is reserved.
std::string InterfaceInfo::to_json() const {
  json::Writer w;
  // About 80 bytes per listed entry.
  w.reserve(256 + 80 * (devices.size() + ports.size() + inputs.size()));
  w.begin_object();
  w.member("config", [&] { write_config(w, config); });
  w.member("status", [&] { write_status(w, status); });
  w.member("devices", [&] { write_list(w, devices, write_device); });
  w.member("ports", [&] { write_list(w, ports, write_port); });
  w.member("inputs", [&] { write_list(w, inputs, write_input); });
  w.end_object();
  return w.take();
}

}  // namespace lumerand::interface
