// Fuzz target for the ES-5 settings reader (part of "interface.json"): any
// bytes either read as ES-5 settings (or none) that, written back, read as
// the same settings, or give one error text with its position.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "cv/es5.hpp"
#include "support/error_position.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = lumerand::Es5::from_json(text);
  if (!read.ok()) {
    if (!lumerand::fuzz::has_position(read.error())) {
      std::fprintf(stderr, "error without a position: %s\n", read.error().c_str());
      std::abort();
    }
    return 0;
  }
  // The writer gives the member `"es5":value`; the value alone is the document.
  const std::string member = lumerand::Es5::to_json(read.value());
  const std::string_view value = std::string_view(member).substr(member.find(':') + 1);
  const auto again = lumerand::Es5::from_json(value);
  if (!again.ok() || !(again.value() == read.value())) {
    std::fprintf(stderr, "written settings do not read back the same: %s\n", member.c_str());
    std::abort();
  }
  return 0;
}
