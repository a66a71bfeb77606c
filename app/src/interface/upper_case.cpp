// Upper-casing of UTF-8 text: ASCII, Latin-1, Latin Extended-A, the Latin
// ligatures and the other letters whose upper case holds an ASCII letter.
#include "interface/upper_case.hpp"

#include <cstdint>

#include "json/utf8.hpp"

namespace lumerand::interface {

namespace {

using json::append_utf8;

// The well-formed UTF-8 sequence at text[at]: its code point and length, or
// length 0 for a byte that does not start one.
struct Decoded {
  uint32_t code = 0;
  std::size_t length = 0;
};

Decoded decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<uint8_t>(text[at + k]); };
  const uint8_t lead = byte(0);
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return {};
  uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return {};
    code = (code << 6) | (byte(k) & 0x3F);
  }
  constexpr uint32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < kShortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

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
    const Decoded d = decode(text, at);
    if (d.length == 0) {
      out += text[at++];
      continue;
    }
    at += d.length;
    const Expansion* expansion = nullptr;
    for (const Expansion& e : kExpansions) {
      if (e.code == d.code) expansion = &e;
    }
    if (expansion == nullptr) {
      append_utf8(out, upper_single(d.code));
      continue;
    }
    for (const uint32_t c : expansion->upper) {
      if (c == 0) break;
      append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace lumerand::interface
