// A test fixture for MIDI through a real JACK server: the program's MIDI layer
// on its JACK back-end, a JACK peer of the test's own, and a Shared whose
// MIDI ports are closed again at the end (an open input holds a reference to
// Shared). Skips when no JACK server is reachable.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "midi/commands.hpp"
#include "shared.hpp"
#include "support/jack_peer.hpp"

namespace lumerand::test {

class JackMidiTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("LUMERAND_MIDI_API", "jack", 1);
    peer = JackPeer::open("lumerand-peer");
    if (!peer) GTEST_SKIP() << "no JACK server is reachable; start one with: source scripts/jack-server && jack_server_start";
  }

  void TearDown() override {
    EXPECT_TRUE(midi_choose(*shared, std::nullopt).ok());
    EXPECT_TRUE(midi_choose_input(shared, std::nullopt).ok());
  }

  // The full name of the program's own MIDI port of this process: its
  // output port "vantorell-lumerand-out" (JackPortIsOutput) or input port
  // "vantorell-lumerand-in" (JackPortIsInput), which the virtual-port choice
  // leaves unconnected for others.
  std::string program_port(unsigned long flags) {
    const std::string short_name((flags & JackPortIsOutput) != 0 ? kOutputPortName : kInputPortName);
    const std::vector<std::string> ports = peer->program_ports(flags, short_name);
    EXPECT_EQ(ports.size(), 1u) << short_name;
    return ports.empty() ? std::string() : ports.front();
  }

  std::shared_ptr<Shared> shared = Shared::make();
  std::unique_ptr<JackPeer> peer;
};

}  // namespace lumerand::test
