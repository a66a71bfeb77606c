// The C interface of the browser build: the engine behind a handle, driven by
// the page's loader (ui/src/engine/lumerand.ts). Texts come in as UTF-8 bytes
// with their length. Results stay in the handle's own storage at addresses
// fixed for the handle's life (the MIDI bytes' storage is reserved for the
// largest call up front and never moves; the taps and outputs are the
// engine's own arrays), so the loader asks for the addresses once and reads
// each step's results through views on the module's memory: one call per step.
//
// The event list has room for every event that the largest call can make
// (three per output and step), so no call ever defers a message for lack of
// room, whatever its number of steps.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.hpp"
#include "settings/patch.hpp"

namespace {

using lumerand::ClockInfo;
using lumerand::Engine;
using lumerand::EventList;
using lumerand::Patch;

constexpr uint32_t kMaxStepsPerCall = 256;
constexpr std::size_t kMaxEventsPerStep = 3 * Engine::kOutputs;
constexpr std::size_t kEventCapacity = kMaxStepsPerCall * kMaxEventsPerStep;

struct Handle {
  explicit Handle(Patch patch) : engine(std::move(patch)), events(kEventCapacity) {
    bytes.reserve(kEventCapacity * 3);
  }
  Engine engine;
  EventList events;
  std::vector<uint8_t> bytes;  // three per message of the last step call
};

std::string_view text_of(const char* data, uint32_t length) {
  return length == 0 ? std::string_view{} : std::string_view(data, length);
}

}  // namespace

extern "C" {

// A text that does not read as a patch gives the default patch.
Handle* lm_engine_new(const char* text, uint32_t length) {
  auto patch = Patch::from_json(text_of(text, length));
  return new Handle(patch ? std::move(patch).value() : Patch::make_default());
}

// 1 when the text read as a patch and was installed; 0 leaves the engine as it was.
int lm_engine_set_patch(Handle* handle, const char* text, uint32_t length) {
  auto patch = Patch::from_json(text_of(text, length));
  if (!patch) return 0;
  handle->engine.set_patch(std::move(patch).value());
  return 1;
}

// Runs up to 256 one-millisecond steps. A finite host tempo above 0 is the
// external tempo; 0, negative, NaN and infinite leave the patch tempo. No
// external beat position is ever given. Returns the number of MIDI bytes,
// which lm_engine_bytes points at.
uint32_t lm_engine_step(Handle* handle, uint32_t ms, float host_tempo) {
  ClockInfo clock;
  if (std::isfinite(host_tempo) && host_tempo > 0.0f) clock.tempo = host_tempo;
  handle->events.clear();
  handle->engine.step(ms < kMaxStepsPerCall ? ms : kMaxStepsPerCall, clock, handle->events);
  handle->bytes.clear();
  for (const lumerand::Cc& event : handle->events) {
    handle->bytes.push_back(static_cast<uint8_t>(event.status_byte | (event.channel & 0x0F)));
    handle->bytes.push_back(static_cast<uint8_t>(event.data1 & 0x7F));
    handle->bytes.push_back(static_cast<uint8_t>(event.data2 & 0x7F));
  }
  return static_cast<uint32_t>(handle->bytes.size());
}

const uint8_t* lm_engine_bytes(const Handle* handle) { return handle->bytes.data(); }
const float* lm_engine_taps(const Handle* handle) { return handle->engine.taps().data(); }
const float* lm_engine_outputs(const Handle* handle) { return handle->engine.outputs().data(); }
double lm_engine_beat(const Handle* handle) { return handle->engine.beat(); }
void lm_engine_restart(Handle* handle) { handle->engine.restart(); }
void lm_engine_free(Handle* handle) { delete handle; }

// The patch reader's error text for a patch text, NUL-terminated; empty when
// the text reads as a patch. The page gates every patch it takes in with it,
// so that it accepts exactly what the engine accepts. The text stays until the
// next call.
const char* lm_patch_error(const char* text, uint32_t length) {
  static std::string error;
  auto patch = Patch::from_json(text_of(text, length));
  error = patch ? std::string() : patch.error();
  return error.c_str();
}

// The default patch as patch JSON, NUL-terminated, written once and kept.
const char* lm_default_patch() {
  static const std::string text = Patch::make_default().to_json();
  return text.c_str();
}

}  // extern "C"
