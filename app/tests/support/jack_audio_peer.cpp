// The tests' JACK audio client.
#include "support/jack_audio_peer.hpp"

#include <algorithm>

namespace lumerand::test {

// Records what arrives on the input ports and plays levels or pulse trains on the output ports,
// all in the JACK process callback. open sizes both vectors and registers the ports before it
// activates the client, because from then on the callback walks the vectors without a lock. Tests
// learn of recorded samples through each input's count, and hand new settings to the callback
// through each output's restart number.
std::unique_ptr<JackAudioPeer> JackAudioPeer::open(const std::string& name, std::size_t inputs, std::size_t outputs) {
  std::unique_ptr<JackAudioPeer> peer(new JackAudioPeer());
  peer->jack_ = std::make_unique<JackClient>(name);
  if (!peer->jack_->ok()) return nullptr;
  jack_client_t* client = peer->jack_->get();
  peer->inputs_ = std::vector<Recorder>(inputs);
  peer->outputs_ = std::vector<Player>(outputs);
  for (std::size_t i = 0; i < inputs; ++i) {
    const std::string port = "in_" + std::to_string(i);
    peer->inputs_[i].port = jack_port_register(client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    if (peer->inputs_[i].port == nullptr) return nullptr;
  }
  for (std::size_t i = 0; i < outputs; ++i) {
    const std::string port = "out_" + std::to_string(i);
    peer->outputs_[i].port = jack_port_register(client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (peer->outputs_[i].port == nullptr) return nullptr;
  }
  if (!peer->jack_->activate(&JackAudioPeer::process, peer.get())) return nullptr;
  return peer;
}

uint64_t JackAudioPeer::recorded(std::size_t input) const {
  return inputs_[input].count.load(std::memory_order_acquire);
}

std::vector<float> JackAudioPeer::newest(std::size_t input, std::size_t count) const {
  const Recorder& recorder = inputs_[input];
  const uint64_t end = recorder.count.load(std::memory_order_acquire);
  // Takes at most half the ring, 32768 of 65536 samples, so the process thread must record another
  // 32768 before it overwrites the oldest one read here. Asking for 100 when 40 were recorded
  // gives 40.
  const uint64_t begin = end - std::min<uint64_t>({count, end, kRecordRoom / 2});
  std::vector<float> samples;
  for (uint64_t i = begin; i < end; ++i) samples.push_back(recorder.samples[i % kRecordRoom].load(std::memory_order_relaxed));
  return samples;
}

void JackAudioPeer::play(std::size_t output, float level, uint32_t period, uint32_t high) {
  Player& player = outputs_[output];
  player.level.store(level, std::memory_order_relaxed);
  player.period.store(period, std::memory_order_relaxed);
  player.high.store(high, std::memory_order_relaxed);
  // Raised last, with release: a cycle that sees the new number also sees the settings stored
  // above.
  player.restart.fetch_add(1, std::memory_order_release);
}

int JackAudioPeer::process(jack_nframes_t frames, void* self_pointer) {
  auto* self = static_cast<JackAudioPeer*>(self_pointer);
  for (Recorder& recorder : self->inputs_) {
    const auto* in = static_cast<const float*>(jack_port_get_buffer(recorder.port, frames));
    uint64_t count = recorder.count.load(std::memory_order_relaxed);
    for (jack_nframes_t k = 0; k < frames; ++k, ++count) {
      recorder.samples[count % kRecordRoom].store(in[k], std::memory_order_relaxed);
    }
    // Published after the samples, so a reader that loads this count finds the samples below it
    // written.
    recorder.count.store(count, std::memory_order_release);
  }
  for (Player& player : self->outputs_) {
    auto* out = static_cast<float*>(jack_port_get_buffer(player.port, frames));
    const uint64_t restart = player.restart.load(std::memory_order_acquire);
    if (restart != player.seen_restart) {
      player.seen_restart = restart;
      player.frame = 0;
    }
    const float level = player.level.load(std::memory_order_relaxed);
    const uint32_t period = player.period.load(std::memory_order_relaxed);
    const uint32_t high = player.high.load(std::memory_order_relaxed);
    for (jack_nframes_t k = 0; k < frames; ++k, ++player.frame) {
      // With period 4 and high 1, frames 0, 4 and 8 carry the level and those between carry 0.
      // Testing for period 0 first keeps the modulo from dividing by zero.
      out[k] = period == 0 || player.frame % period < high ? level : 0.0f;
    }
  }
  self->jack_->count_cycle();
  return 0;
}

}  // namespace lumerand::test
