// White space of preset names by the Unicode White_Space property, and
// lower-casing through the C library's UTF-8 character tables.
#include "text.hpp"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

#include "vantorell/kit/utf8.hpp"

namespace vantorell::kit::text {

namespace {

using utf8::decode;
using utf8::Decoded;

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The C library's UTF-8 locale for case mapping, made once; none when the
// system has no such locale (then only ASCII letters are lowered).
locale_t utf8_locale() {
  static const locale_t locale = [] {
    locale_t made = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return made;
  }();
  return locale;
}

char32_t lower(char32_t c, locale_t locale) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  if (locale == static_cast<locale_t>(0)) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const Decoded d = decode(text, begin);
    if (!d.ok() || !is_white_space(d.code)) break;
    begin += d.length;
  }
  // From the end: find the start of each last character by skipping
  // continuation bytes.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    const Decoded d = decode(text, start);
    if (!d.ok() || start + d.length != end || !is_white_space(d.code)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string lower_case(std::string_view text) {
  const locale_t locale = utf8_locale();
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decode(text, at);
    if (d.ok()) utf8::append(out, lower(d.code, locale));
    else out.append(text.substr(at, d.length));
    at += d.length;
  }
  return out;
}

}  // namespace vantorell::kit::text
