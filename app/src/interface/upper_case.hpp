// Upper-casing of UTF-8 text for matching device names.
//
// Covered: ASCII; Latin-1 (with ß as "SS", ÿ as Ÿ, µ as Greek capital mu);
// Latin Extended-A (with ı as I, ſ as S, ŉ as ʼN); the Latin ligatures ﬀ to ﬆ
// (ﬁ as "FI", ﬆ as "ST"...); and the few other letters whose upper case holds
// a plain ASCII letter (ǰ, ẖ, ẗ, ẘ, ẙ, ẚ). Every other character, and any byte
// that is not part of well-formed UTF-8, is kept as it is. So every character
// whose full upper case contains an ASCII letter is upper-cased exactly, and
// a search for an ASCII text in the result finds what it would find in the
// fully upper-cased name.
#pragma once

#include <string>
#include <string_view>

namespace lumerand::interface {

std::string upper_case(std::string_view text);

}  // namespace lumerand::interface
