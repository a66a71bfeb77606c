// Upper-casing of UTF-8 text: ASCII, Latin-1, Latin Extended-A, the Latin
// ligatures and the other letters whose upper case holds an ASCII letter.
#include "interface/upper_case.hpp"

#include <cstdint>

#include "vantorell/kit/utf8.hpp"

namespace lumerand::interface {

namespace {

namespace utf8 = vantorell::kit::utf8;

// Letters whose upper case is more than one character.
struct Expansion {
  uint32_t code;
  uint32_t upper[3];  // ending at the first 0
};

constexpr Expansion kExpansions[] = {
    {0x00DF, {'S', 'S', 0}},    {0x0149, {0x02BC, 'N', 0}}, {0x01F0, {'J', 0x030C, 0}},
    {0x1E96, {'H', 0x0331, 0}}, {0x1E97, {'T', 0x0308, 0}}, {0x1E98, {'W', 0x030A, 0}},
    {0x1E99, {'Y', 0x030A, 0}}, {0x1E9A, {'A', 0x02BE, 0}}, {0xFB00, {'F', 'F', 0}},
    {0xFB01, {'F', 'I', 0}},    {0xFB02, {'F', 'L', 0}},    {0xFB03, {'F', 'F', 'I'}},
    {0xFB04, {'F', 'F', 'L'}},  {0xFB05, {'S', 'T', 0}},    {0xFB06, {'S', 'T', 0}},
};

// The upper case of a letter that stays one character (itself when it has none).
uint32_t upper_single(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c == 0x00B5) return 0x039C;  // micro sign: Greek capital mu
  if (c >= 0x00E0 && c <= 0x00FE && c != 0x00F7) return c - 0x20;
  if (c == 0x00FF) return 0x0178;
  if (c == 0x0131) return 'I';  // dotless i
  if (c == 0x017F) return 'S';  // long s
  // Latin Extended-A: pairs of capital and small letter, the capital first;
  // the pairs start on an even code point except in the two odd runs.
  const bool odd_run = (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E);
  const bool even_run = (c >= 0x0100 && c <= 0x012F) || (c >= 0x0132 && c <= 0x0137) || (c >= 0x014A && c <= 0x0177);
  if (odd_run && c % 2 == 0) return c - 1;
  if (even_run && c % 2 == 1) return c - 1;
  return c;
}

}  // namespace

std::string upper_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // A byte that is not part of a well-formed character is kept as it is.
    const utf8::Decoded d = utf8::decode(text, at);
    if (!d.ok()) {
      out += text[at++];
      continue;
    }
    at += d.length;
    const Expansion* expansion = nullptr;
    for (const Expansion& e : kExpansions) {
      if (e.code == d.code) expansion = &e;
    }
    if (expansion == nullptr) {
      utf8::append(out, upper_single(d.code));
      continue;
    }
    for (const uint32_t c : expansion->upper) {
      if (c == 0) break;
      utf8::append(out, c);
    }
  }
  return out;
}

}  // namespace lumerand::interface
