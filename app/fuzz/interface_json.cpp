// Fuzz target for the audio-interface settings reader ("interface.json" and
// the argument of interface_set): any bytes either read as settings that,
// written back (compact and indented), read as the same settings, or give one
// error text with its position.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "interface/config.hpp"
#include "support/error_position.hpp"

using lumerand::interface::Config;

namespace {

void expect_reads_back(const Config& config, const std::string& written) {
  const auto again = Config::from_json(written);
  if (!again.ok() || !(again.value() == config)) {
    std::fprintf(stderr, "written settings do not read back the same:\n%s\n", written.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = Config::from_json(text);
  if (!read.ok()) {
    if (!lumerand::fuzz::has_position(read.error())) {
      std::fprintf(stderr, "error without a position: %s\n", read.error().c_str());
      std::abort();
    }
    return 0;
  }
  expect_reads_back(read.value(), read.value().to_json());
  expect_reads_back(read.value(), read.value().to_json_pretty());
  return 0;
}
