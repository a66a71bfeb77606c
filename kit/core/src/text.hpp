// The UTF-8 text rules of preset names: trimming Unicode white space and the
// lower-case form by which names are sorted (validity and repair are the
// base's, vantorell/kit/utf8.hpp).
#pragma once

#include <string>
#include <string_view>

namespace vantorell::kit::text {

// The valid UTF-8 text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// The lower-case form of a valid UTF-8 text, letter by letter (the simple
// one-to-one Unicode mapping).
std::string lower_case(std::string_view text);

}  // namespace vantorell::kit::text
