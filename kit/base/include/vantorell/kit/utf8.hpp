// UTF-8: decoding one character with the kind of fault of an ill-formed one,
// encoding a code point, and checking or repairing whole texts. Well-formed
// means no overlong forms, no surrogates and nothing above U+10FFFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantorell::kit::utf8 {

enum class Fault : uint8_t {
  None,             // a well-formed character
  BadLead,          // the first byte cannot begin a character
  BadContinuation,  // the byte after the prefix cannot continue this character
  Truncated,        // the text ends inside the character
};

struct Decoded {
  char32_t code = 0;
  // Bytes taken: the character's; for a fault the ill-formed prefix, which is
  // the longest that could still have begun a character (at least 1), so one
  // U+FFFD replaces it.
  std::size_t length = 0;
  Fault fault = Fault::None;

  bool ok() const { return fault == Fault::None; }
};

// The character at bytes[at]; `at` must lie inside the text.
Decoded decode(std::string_view bytes, std::size_t at);

// Appends `code` (at most 0x10FFFF) to `out` as one to four bytes.
void append(std::string& out, char32_t code);

// Whether the bytes are well-formed UTF-8.
bool valid(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD.
std::string repair(std::string_view bytes);

}  // namespace vantorell::kit::utf8
