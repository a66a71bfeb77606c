// The UTF-8 text rules of preset names: validity, trimming Unicode white
// space, the lower-case form by which names are sorted, and the repair of
// file names whose bytes are not UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace vantorell::kit::text {

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool valid_utf8(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD.
std::string repair_utf8(std::string_view bytes);

// The valid UTF-8 text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// The lower-case form of a valid UTF-8 text, letter by letter (the simple
// one-to-one Unicode mapping).
std::string lower_case(std::string_view text);

}  // namespace vantorell::kit::text
