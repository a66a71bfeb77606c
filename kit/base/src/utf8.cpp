// UTF-8 decoding by the table of well-formed byte sequences: the first byte
// fixes the length and the range of the second byte; later bytes are plain
// continuation bytes.
#include "vantorell/kit/utf8.hpp"

namespace vantorell::kit::utf8 {

// Converts between UTF-8 bytes and code points. Both valid and repair walk a text through decode,
// stepping by the length it returns; that is at least 1 even on a fault, so their loops end. The
// caller keeps `at` below the size, because the lead byte is read without a bounds check.
Decoded decode(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(bytes[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return {lead, 1, Fault::None};
  std::size_t need = 0;
  char32_t code = 0;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0, 1, Fault::BadLead};
  }
  for (std::size_t i = 1; i <= need; ++i) {
    // On a fault, i counts the lead and the continuation bytes accepted so far. The offending byte
    // is left for the next call: E2 80 41 gives length 2, then 41 decodes as "A".
    if (at + i >= bytes.size()) return {0, i, Fault::Truncated};
    const uint8_t next = byte(at + i);
    const uint8_t lo = i == 1 ? low : 0x80;
    const uint8_t hi = i == 1 ? high : 0xBF;
    if (next < lo || next > hi) return {0, i, Fault::BadContinuation};
    // Each byte adds six bits: E2 80 9C goes from 0x02 to 0x80 to 0x201C.
    code = (code << 6) | (next & 0x3F);
  }
  return {code, need + 1, Fault::None};
}

// Picks the shortest form, the only one decode accepts. The caller answers for the range of
// `code`.
void append(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

bool valid(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    const Decoded d = decode(bytes, at);
    if (!d.ok()) return false;
    at += d.length;
  }
  return true;
}

std::string repair(std::string_view bytes) {
  std::string out;
  // Only a first guess: one bad byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const Decoded d = decode(bytes, at);
    if (d.ok()) {
      out.append(bytes.substr(at, d.length));
    } else {
      append(out, 0xFFFD);
    }
    at += d.length;
  }
  return out;
}

}  // namespace vantorell::kit::utf8
