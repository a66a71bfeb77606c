// The part of the tests' JACK clients that does not depend on what they
// carry: a client named after its test process, activation, connecting
// ports, waiting for process cycles, and finding the program's ports.
//
// An owner holds it as its last member, so it is destroyed first: the client
// is deactivated before anything its process function reads goes away.
#pragma once

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace lumerand::test {

class JackClient {
 public:
  // A client whose name is `name` followed by the process id; ok() is false
  // when no JACK server is reachable.
  explicit JackClient(const std::string& name);
  ~JackClient();
  JackClient(const JackClient&) = delete;
  JackClient& operator=(const JackClient&) = delete;

  bool ok() const { return client_ != nullptr; }
  jack_client_t* get() const { return client_; }

  bool activate(JackProcessCallback process, void* owner);
  // Called by the owner's process function at the end of every cycle.
  void count_cycle() { cycles_.fetch_add(1, std::memory_order_release); }

  // Connects two ports by their full names and returns once the connection
  // carries data (JACK switches to a changed graph at a later cycle).
  bool connect(const std::string& source, const std::string& destination);
  // Waits for two process cycles to pass.
  void settle() const;

  // The full names of the ports of type `type` of the program's clients
  // ("Vantorell Lumerand", or renamed "Vantorell Lumerand-NN") whose short
  // name is `short_name`: outputs for JackPortIsOutput, inputs for
  // JackPortIsInput.
  std::vector<std::string> program_ports(const char* type, unsigned long flags, const std::string& short_name) const;

 private:
  jack_client_t* client_ = nullptr;
  std::atomic<uint64_t> cycles_{0};
};

}  // namespace lumerand::test
