// The native side of the browser build's equality tests: runs the engine on a
// patch file through a plan of calls and prints, after each call, what the
// browser build must give for the same call, bit for bit.
//
//   lumerand_wasm_reference <patch.json | -> <plan>
//
// "-" is the default patch. The plan is a comma-separated list of calls:
//   N     N steps on the patch tempo (no clock information)
//   N@T   N steps with the external tempo T beats per minute
//   r     a restart
// This program takes the plan literally (no cap on N, no host-tempo rule):
// the tests translate the browser build's arguments into it, so those rules
// are checked, not shared.
//
// One line per call: "bytes=<hex> taps=<hex> outputs=<hex> beat=<hex>", with
// the MIDI messages three bytes each, the 64 taps and 64 outputs as the bit
// patterns of their 32-bit floats (8 hex digits each, in order) and the beat
// as the bit pattern of its 64-bit float.
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "engine/engine.hpp"
#include "settings/patch.hpp"

namespace {

using namespace lumerand;

// As many events as the largest call of the browser build can make.
constexpr std::size_t kEventCapacity = 256 * 3 * Engine::kOutputs;

int fail(const std::string& text) {
  std::fprintf(stderr, "lumerand_wasm_reference: %s\n", text.c_str());
  return 2;
}

void put_hex(std::string& out, uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

void put_floats(std::string& out, const std::array<float, 64>& values) {
  for (float v : values) put_hex(out, std::bit_cast<uint32_t>(v), 8);
}

std::string state_line(const Engine& engine, const EventList& events) {
  std::string line = "bytes=";
  for (const Cc& e : events) {
    put_hex(line, static_cast<uint8_t>(e.status_byte | (e.channel & 0x0F)), 2);
    put_hex(line, e.data1 & 0x7F, 2);
    put_hex(line, e.data2 & 0x7F, 2);
  }
  line += " taps=";
  put_floats(line, engine.taps());
  line += " outputs=";
  put_floats(line, engine.outputs());
  line += " beat=";
  put_hex(line, std::bit_cast<uint64_t>(engine.beat()), 16);
  return line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: lumerand_wasm_reference <patch.json | -> <plan>");

  Patch patch = Patch::make_default();
  if (std::string(argv[1]) != "-") {
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) return fail(std::string("cannot read ") + argv[1]);
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    auto read = Patch::from_json(text);
    if (!read) return fail(std::string(argv[1]) + ": " + read.error());
    patch = std::move(read).value();
  }

  Engine engine(std::move(patch));
  EventList events(kEventCapacity);
  std::istringstream plan(argv[2]);
  std::string call;
  while (std::getline(plan, call, ',')) {
    events.clear();
    if (call == "r") {
      engine.restart();
    } else {
      char* end = nullptr;
      const unsigned long long steps = std::strtoull(call.c_str(), &end, 10);
      if (end == call.c_str()) return fail("bad call in plan: " + call);
      ClockInfo clock;
      if (*end == '@') clock.tempo = static_cast<float>(std::strtod(end + 1, &end));
      if (*end != '\0') return fail("bad call in plan: " + call);
      engine.step(steps, clock, events);
    }
    std::printf("%s\n", state_line(engine, events).c_str());
  }
  return 0;
}
