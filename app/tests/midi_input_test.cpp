// Incoming MIDI: the packet rules of the receive handling, what each message
// does to the clock follower, and the names the port lists leave out.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "midi/commands.hpp"
#include "midi/input.hpp"
#include "midi/receive.hpp"
#include "platform/midi_split.hpp"
#include "platform/midi.hpp"
#include "shared.hpp"
#include "support/alloc_counter.hpp"

namespace lumerand {
namespace {

using Bytes = std::vector<uint8_t>;

// Returns the messages in the order the handler got them. Each one is copied, because a span owns
// no bytes and may point at storage that is gone or reused after the call.
std::vector<Bytes> delivered(const Bytes& packet) {
  std::vector<Bytes> messages;
  receive_packet(packet, [&](std::span<const uint8_t> m) { messages.emplace_back(m.begin(), m.end()); });
  return messages;
}

TEST(ReceivePacket, SplitsPacketsIntoMessagesByTheirStatus) {
  struct Case {
    const char* what;
    Bytes packet;
    std::vector<Bytes> messages;
  };
  // A message's length comes from its status byte alone. Where a status byte is due and a data
  // byte stands instead, the rest of the packet is dropped: in {0xB0, 16, 64, 17, 65, 0xF8} the
  // controller is delivered, 17 ends the reading, and the clock at the end is lost with it. A
  // truncated message and 0xF0 also end the packet, while 0xFE is skipped and reading goes on
  // after it.
  const Case cases[] = {
      {"empty packet", {}, {}},
      {"three real-time messages", {0xF8, 0xF8, 0xFA}, {{0xF8}, {0xF8}, {0xFA}}},
      {"data byte first", {0x10, 0xF8, 0xFA}, {}},
      {"running status is not followed", {0xB0, 16, 64, 17, 65, 0xF8}, {{0xB0, 16, 64}}},
      {"song position", {0xF2, 0x10, 0x02}, {{0xF2, 0x10, 0x02}}},
      {"truncated song position", {0xF8, 0xF2, 0x10}, {{0xF8}}},
      {"truncated note at the end", {0xFC, 0x90, 60}, {{0xFC}}},
      {"two-byte messages", {0xC3, 5, 0xD1, 9, 0xF1, 1, 0xF3, 2},
       {{0xC3, 5}, {0xD1, 9}, {0xF1, 1}, {0xF3, 2}}},
      {"active sensing is dropped", {0xFE, 0xF8, 0xFE}, {{0xF8}}},
      {"system exclusive to the end of the packet", {0xF8, 0xF0, 1, 2, 0xF7, 0xFA}, {{0xF8}}},
      {"continuation of system exclusive", {1, 2, 3, 0xF7, 0xF8}, {}},
      {"end of exclusive alone", {0xF7, 0xFB}, {{0xF7}, {0xFB}}},
      {"undefined and reset bytes are single", {0xF4, 0xF5, 0xF9, 0xFD, 0xFF}, {{0xF4}, {0xF5}, {0xF9}, {0xFD}, {0xFF}}},
      {"data bytes are not checked inside a message", {0xB0, 0xF8, 0x90, 0xFC}, {{0xB0, 0xF8, 0x90}, {0xFC}}},
      {"pitch bend", {0xE5, 0x00, 0x40}, {{0xE5, 0x00, 0x40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(delivered(c.packet), c.messages);
  }
}

TEST(ReceivePacket, LongSystemExclusiveDeliversNothing) {
  Bytes packet{0xF0};
  packet.insert(packet.end(), 100'000, 0x42);
  packet.push_back(0xF7);
  EXPECT_TRUE(delivered(packet).empty());
  // Without its 0xF0 the packet begins with a data byte, so it is refused by the rule for
  // continuations and not by the one for system exclusive.
  packet.erase(packet.begin());
  EXPECT_TRUE(delivered(packet).empty()) << "the rest of the message in a packet of its own";
}

// Feeds packets through the receive handling into on_midi_input.
class MidiClockInput : public testing::Test {
 protected:
  void feed(const Bytes& packet) {
    receive_packet(packet, [&](std::span<const uint8_t> m) { on_midi_input(*shared, m); });
  }
  // Hands out a copy taken under the lock, so each call sees the follower as it is at that moment
  // and a kept copy can be compared with a later one.
  ClockFollower follower() { return *shared->clock_follower.lock(); }

  std::shared_ptr<Shared> shared = Shared::make();
};

TEST_F(MidiClockInput, StartThenPulsesPlayFromZero) {
  feed({0xF8});
  EXPECT_EQ(follower().ticks.size(), 1u);
  EXPECT_FALSE(follower().playing) << "pulses without a start only record their times";

  feed({0xFA});
  EXPECT_TRUE(follower().start_pending);
  feed({0xF8});
  EXPECT_TRUE(follower().playing);
  // The first pulse after a start marks the beat itself and does not advance it. The next 24
  // pulses, at 24 to the quarter note, bring the position to 1.0.
  EXPECT_EQ(follower().position, 0.0);
  for (int i = 0; i < 24; ++i) feed({0xF8});
  EXPECT_DOUBLE_EQ(follower().position, 1.0);
  EXPECT_EQ(follower().ticks.size(), 25u);
}

TEST_F(MidiClockInput, SongPositionMovesOnlyWhileStopped) {
  // The two data bytes carry seven bits each, low part first, and count sixteenth notes: 0x10 + 2
  // * 128 = 272, and 272 / 4 = 68 quarter notes. Likewise {0x10, 0x00} is 16 / 4 = 4, and {0x00,
  // 0x01} further down is 128 / 4 = 32.
  feed({0xF2, 0x10, 0x02});
  EXPECT_EQ(follower().position, 68.0);
  feed({0xF2, 0x10, 0x00});
  EXPECT_EQ(follower().position, 4.0);

  feed({0xFB, 0xF8});  // continue, then a pulse: plays from the position
  EXPECT_TRUE(follower().playing);
  EXPECT_EQ(follower().position, 4.0);
  feed({0xF2, 0x10, 0x02});
  EXPECT_EQ(follower().position, 4.0) << "ignored while playing";

  feed({0xFC});
  EXPECT_FALSE(follower().playing);
  feed({0xF8});
  EXPECT_EQ(follower().position, 4.0) << "pulses after a stop only record their times";
  feed({0xF2, 0x00, 0x01});
  EXPECT_EQ(follower().position, 32.0);
}

TEST_F(MidiClockInput, OtherMessagesChangeNothing) {
  // With a start pending, a single 0xF8 that slipped through from the packets below would set the
  // follower playing, so the comparison with this state shows it.
  feed({0xFA});
  const ClockFollower before = follower();
  for (const Bytes& packet : std::vector<Bytes>{{0xF9}, {0xB0, 1, 2}, {0x90, 60, 100}, {0xF2, 0x10}, {0xFF},
                                                 {0xF0, 0xF8, 0xF7}, {0x42, 0xF8}}) {
    feed(packet);
  }
  // Called directly, since receive_packet hands on no message for an empty packet and feed could
  // not bring an empty one here.
  on_midi_input(*shared, {});
  EXPECT_EQ(follower().ticks, before.ticks);
  EXPECT_EQ(follower().position, before.position);
  EXPECT_EQ(follower().start_pending, before.start_pending);
  EXPECT_EQ(follower().playing, before.playing);
}

TEST_F(MidiClockInput, IgnoredWhileACvClockDrivesTheFollower) {
  shared->cv_clock_active.store(true);
  feed({0xFA, 0xF8, 0xF8, 0xFB, 0xFC});
  feed({0xF2, 0x10, 0x02});
  EXPECT_TRUE(follower().ticks.empty());
  EXPECT_FALSE(follower().start_pending);
  EXPECT_EQ(follower().position, 0.0);

  shared->cv_clock_active.store(false);
  // The same follower records this pulse, and only this one: what came while the flag was set was
  // dropped, not kept for later.
  feed({0xF8});
  EXPECT_EQ(follower().ticks.size(), 1u);
}

// Choosing a MIDI input (here Nowhere, which needs no MIDI back-end) starts
// the MIDI clock over; a CV clock's follower keeps its pulses per quarter
// note and what its pulses have counted, since MIDI does not drive it.
TEST_F(MidiClockInput, ChoosingAnInputStartsTheMidiClockOverButLeavesACvClocksFollower) {
  for (const bool cv_clock : {false, true}) {
    SCOPED_TRACE(cv_clock ? "CV clock at 4 ppqn" : "MIDI clock");
    // Both rounds share one Shared, so the follower and the flag are set anew here; otherwise the
    // second round would begin with what the first one left.
    shared->clock_follower.put(ClockFollower::make(cv_clock ? 4 : 24, cv_clock));
    shared->cv_clock_active.store(cv_clock);
    {
      // The block gives the lock back before follower() below asks for it on this same thread.
      auto pulsed = shared->clock_follower.lock();
      pulsed->start();
      for (int i = 0; i < 9; ++i) pulsed->tick(1.0 + i * 0.125);
    }
    const ClockFollower before = follower();
    // Makes sure there is something to lose: a follower that never played would meet the MIDI
    // expectations below without being reset.
    ASSERT_TRUE(before.playing);

    ASSERT_TRUE(midi_choose_input(shared, std::nullopt));
    const ClockFollower after = follower();
    if (cv_clock) {
      EXPECT_EQ(after.ppqn, 4.0);
      EXPECT_TRUE(after.free_running);
      EXPECT_EQ(after.ticks, before.ticks);
      EXPECT_EQ(after.position, before.position);
      EXPECT_TRUE(after.playing);
    } else {
      EXPECT_EQ(after.ppqn, 24.0);
      EXPECT_FALSE(after.free_running);
      EXPECT_TRUE(after.ticks.empty());
      EXPECT_EQ(after.position, 0.0);
      EXPECT_FALSE(after.playing);
    }
  }
}

TEST_F(MidiClockInput, AllocatesNothing) {
  // Holds each message the follower acts on. The stop comes before the song position, so every
  // round takes the path that sets the position, which a playing follower would ignore.
  const Bytes packet{0xF8, 0xFA, 0xF8, 0xFB, 0xFC, 0xF2, 0x10, 0x02, 0xFE};
  feed(packet);  // the follower's history already has its room
  test::AllocationCounter counter;
  for (int i = 0; i < 200; ++i) feed(packet);
  EXPECT_EQ(counter.count(), 0u);
}

// The JACK input's split of one event: real-time bytes at once, one by one,
// then the event's other bytes as one packet.
std::vector<Bytes> split(const Bytes& event, std::size_t room_size = jack_midi::kEventRoom) {
  // A test can pass a small room_size to see what happens when an event does not fit; the default
  // is the size the JACK input's own constant gives.
  std::vector<uint8_t> room(room_size);
  std::vector<Bytes> packets;
  jack_midi::split_event(event, room, [&](std::span<const uint8_t> p) { packets.emplace_back(p.begin(), p.end()); });
  return packets;
}

TEST(JackEventSplit, RealTimeBytesGoOnAtOnceWhereverTheySit) {
  struct Case {
    const char* what;
    Bytes event;
    std::vector<Bytes> packets;
  };
  // Real-time bytes overtake the bytes that stood before them. This matters in the last case:
  // receive_packet drops a packet that begins with a data byte, so a clock left behind {1, 2,
  // 0xF7} would be lost with it. 0xFE is passed on here as well, and it is receive_packet that
  // drops it.
  const Case cases[] = {
      {"empty event", {}, {}},
      {"a clock", {0xF8}, {{0xF8}}},
      {"a controller goes on as it is", {0xB0, 16, 64}, {{0xB0, 16, 64}}},
      {"an unended system exclusive as it is", {0xF0, 0x7D, 0x01}, {{0xF0, 0x7D, 0x01}}},
      {"a clock inside a system exclusive", {0xF0, 0x7D, 0xF8, 0x01}, {{0xF8}, {0xF0, 0x7D, 0x01}}},
      {"clock, start and stop inside", {0xF0, 0xF8, 1, 0xFA, 2, 0xFC, 0xF7}, {{0xF8}, {0xFA}, {0xFC}, {0xF0, 1, 2, 0xF7}}},
      {"a clock inside a controller", {0xB0, 0xF8, 16, 64}, {{0xF8}, {0xB0, 16, 64}}},
      {"only real-time bytes", {0xF8, 0xFA, 0xFE}, {{0xF8}, {0xFA}, {0xFE}}},
      {"a clock after the data of a continued message", {1, 2, 0xF7, 0xF8}, {{0xF8}, {1, 2, 0xF7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(split(c.event), c.packets);
  }
}

TEST(JackEventSplit, BytesBeyondTheRoomAreDropped) {
  // A real-time byte takes up no room. Four places hold 0xF0, 1, 2 and 3, the clock goes out
  // separately, and 4 and 5 are dropped, whether the clock comes after the room is full or before.
  EXPECT_EQ(split({0xF0, 1, 2, 3, 0xF8, 4, 5}, 4), (std::vector<Bytes>{{0xF8}, {0xF0, 1, 2, 3}}));
  EXPECT_EQ(split({0xF0, 1, 0xF8, 2, 3, 4, 5}, 4), (std::vector<Bytes>{{0xF8}, {0xF0, 1, 2, 3}}));
  // With nothing collected, no empty packet follows the clock.
  EXPECT_EQ(split({0xF8, 0xF0, 1, 2}, 0), (std::vector<Bytes>{{0xF8}})) << "no room: the real-time bytes alone";
}

// Through the receive handling into the follower, as the JACK input feeds it:
// a system exclusive that never ends does not hold back clock or transport.
TEST_F(MidiClockInput, UnendedSystemExclusiveEventsLeaveClockAndTransportThrough) {
  // One room serves all the events in turn, so bytes collected from one event must not turn up in
  // the next.
  std::array<uint8_t, jack_midi::kEventRoom> room{};
  PacketHandler handler = midi_receiver(shared);
  const auto event = [&](const Bytes& bytes) { jack_midi::split_event(bytes, room, handler); };
  event({0xF0, 0x7D, 0x01});
  event({0xFA});
  event({0xF8});
  event({0xF0, 0x7D, 0xF8, 0x02});  // a clock inside another unended one
  event({0x03, 0x04, 0xF8});        // and inside data bytes that continue it
  EXPECT_TRUE(follower().playing);
  EXPECT_EQ(follower().ticks.size(), 3u);
  // Three pulses arrived, two of them from inside other data. The first only starts the playing at
  // 0, and the other two add 1/24 each.
  EXPECT_DOUBLE_EQ(follower().position, 2.0 / 24.0);
  event({0xF0, 0x7D, 0xFC, 0x05});
  EXPECT_FALSE(follower().playing) << "a stop inside a system exclusive stops the transport";

  // Built ahead of the counter, because filling a vector allocates.
  const Bytes mixed{0xF0, 0x7D, 0xF8, 0x01, 0xFA, 0x02};
  test::AllocationCounter counter;
  for (int i = 0; i < 100; ++i) event(mixed);
  EXPECT_EQ(counter.count(), 0u);
}

TEST(OwnPorts, AreRecognisedHoweverTheBackEndSpellsThem) {
  struct Case {
    const char* name;
    bool own;
  };
  // What counts is the part before the colon: the program's client name exactly, in the same case,
  // or that name followed by a hyphen and digits. A hyphen with no digits or with a letter after
  // it, or a longer name that merely begins the same way, belongs to another client and has to
  // stay in the port lists.
  const Case cases[] = {
      {"Vantorell Lumerand", true},
      {"Vantorell Lumerand:Vantorell Lumerand", true},
      {"Vantorell Lumerand-01:Vantorell Lumerand", true},
      {"Vantorell Lumerand-12:vantorell-lumerand-out", true},
      {"Vantorell Lumerand:Vantorell Lumerand 128:0", true},
      {"Vantorell Lumerand Pro:out", false},
      {"Vantorell Lumerand-x:out", false},
      {"Vantorell Lumerand-:out", false},
      {"vantorell lumerand:out", false},
      {"system:midi_playback_1", false},
      {"Midi Through:Midi Through Port-0 14:0", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_own_port(c.name), c.own) << c.name;
}

}  // namespace
}  // namespace lumerand
