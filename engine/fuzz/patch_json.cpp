// Fuzz target for the patch reader: any bytes must either read as a patch
// that, written back with Patch::to_json, reads as an equal patch, or give
// one error text that ends with " at line L column C" (L at least 1).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/patch.hpp"

namespace {

bool has_position(const std::string& error) {
  const size_t at = error.rfind(" at line ");
  if (at == std::string::npos) return false;
  unsigned long line = 0;
  unsigned long column = 0;
  int used = 0;
  if (std::sscanf(error.c_str() + at, " at line %lu column %lu%n", &line, &column, &used) != 2) return false;
  return line >= 1 && at + static_cast<size_t>(used) == error.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const lumerand::Result<lumerand::Patch> read = lumerand::Patch::from_json(text);
  if (!read.ok()) {
    if (!has_position(read.error())) {
      std::fprintf(stderr, "error without a position: %s\n", read.error().c_str());
      std::abort();
    }
    return 0;
  }
  const std::string written = read.value().to_json();
  const lumerand::Result<lumerand::Patch> again = lumerand::Patch::from_json(written);
  if (!again.ok()) {
    std::fprintf(stderr, "written patch does not read: %s\n%s\n", again.error().c_str(), written.c_str());
    std::abort();
  }
  if (!(again.value() == read.value())) {
    std::fprintf(stderr, "written patch reads back different:\n%s\n", written.c_str());
    std::abort();
  }
  return 0;
}
