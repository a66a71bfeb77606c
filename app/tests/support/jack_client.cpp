// The tests' JACK client plumbing.
#include "support/jack_client.hpp"

#include <unistd.h>

#include "support/jack_peer.hpp"

namespace lumerand::test {

// Opens a JACK client under a name made unique by the process id, and runs its owner's process
// callback. The owner reports each finished cycle through count_cycle, and settle, which connect
// also uses, watches that counter, so both need an activated client.
JackClient::JackClient(const std::string& name) {
  const std::string unique = name + "-" + std::to_string(getpid());
  jack_status_t status{};
  client_ = jack_client_open(unique.c_str(), JackNoStartServer, &status);
}

JackClient::~JackClient() {
  if (client_ != nullptr) {
    jack_deactivate(client_);
    jack_client_close(client_);
  }
}

bool JackClient::activate(JackProcessCallback process, void* owner) {
  jack_set_process_callback(client_, process, owner);
  return jack_activate(client_) == 0;
}

bool JackClient::connect(const std::string& source, const std::string& destination) {
  if (jack_connect(client_, source.c_str(), destination.c_str()) != 0) return false;
  settle();
  return true;
}

void JackClient::settle() const {
  const uint64_t start = cycles_.load(std::memory_order_acquire);
  // Cycles are counted at their end, so the first one counted may have begun before this call; the
  // second began after it.
  wait_until([&] { return cycles_.load(std::memory_order_acquire) >= start + 2; }, std::chrono::seconds(2));
}

std::vector<std::string> JackClient::program_ports(const char* type, unsigned long flags,
                                                   const std::string& short_name) const {
  std::vector<std::string> found;
  const char** ports = jack_get_ports(client_, "^Vantorell Lumerand", type, flags);
  if (ports == nullptr) return found;
  for (const char** port = ports; *port != nullptr; ++port) {
    const std::string full = *port;
    // Splits "client:port" at the first colon, so the short name is compared whole and not as a
    // suffix.
    const std::size_t colon = full.find(':');
    if (colon == std::string::npos || full.substr(colon + 1) != short_name) continue;
    found.push_back(full);
  }
  jack_free(ports);
  return found;
}

}  // namespace lumerand::test
