// Error texts of the JSON reader.
#include "json/messages.hpp"

#include <cmath>
#include <fmt/format.h>

namespace lumerand::json {

std::string positional_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // fmt gives the shortest digits, sometimes with an exponent: spell it out.
  const std::string shortest = fmt::format("{}", value);
  // Without an exponent the digits stand as they are; a whole number gains ".0", so that it cannot
  // be mistaken for an integer in the message.
  const size_t e = shortest.find('e');
  if (e == std::string::npos) {
    return shortest.find('.') == std::string::npos ? shortest + ".0" : shortest;
  }
  std::string_view mantissa(shortest.data(), e);
  // stoi takes the sign along: "1e-07" gives -7 and "1e+20" gives 20.
  const int exponent = std::stoi(shortest.substr(e + 1));
  std::string sign;
  if (!mantissa.empty() && mantissa[0] == '-') {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  // Number of digits before the decimal point. The sign is already cut off, so the index of '.'
  // equals that number; without a '.' every digit stands before it.
  int point = static_cast<int>(mantissa.size());
  for (size_t i = 0; i < mantissa.size(); ++i) {
    if (mantissa[i] == '.') {
      point = static_cast<int>(i);
    } else {
      digits += mantissa[i];
    }
  }
  point += exponent;
  const int count = static_cast<int>(digits.size());
  // 1.5e-07 has the digits 15 and point 1 - 7 = -6, so six zeros go in front: 0.00000015.
  if (point <= 0) return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  // 1.5e+20 has point 1 + 20 = 21 and two digits, so 19 zeros fill up the whole part.
  if (point >= count) return sign + digits + std::string(static_cast<size_t>(point - count), '0') + ".0";
  return sign + digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
}

std::string found_integer(uint64_t value) { return fmt::format("integer `{}`", value); }
std::string found_integer(int64_t value) { return fmt::format("integer `{}`", value); }
std::string found_float(double value) { return "floating point `" + positional_text(value) + "`"; }

// The text between double quotes with quotes, backslashes and control
// characters escaped (\n, \t, \r, \0, others as \u{1b}).
std::string found_string(std::string_view text) {
  std::string out = "string \"";
  for (size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that bytes from 0x80 up do not compare as negative and pass for control
    // characters below.
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      // Each continue goes on with the next byte of the for loop, past the general escapes and the
      // plain append.
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0 &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      // C1 control characters U+0080 to U+009F.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      // The pair is one character: skip its second byte, or it would be appended again as a stray
      // byte.
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return fmt::format("invalid value: {}, expected {}", found, expected);
}

std::string invalid_length(uint64_t length, std::string_view expected) {
  return fmt::format("invalid length {}, expected {}", length, expected);
}

std::string missing_field(std::string_view key) { return fmt::format("missing field `{}`", key); }
std::string duplicate_field(std::string_view key) { return fmt::format("duplicate field `{}`", key); }

std::string unknown_variant(std::string_view name, Names accepted) {
  std::string out = fmt::format("unknown variant `{}`, ", name);
  if (accepted.empty()) return out + "there are no variants";
  if (accepted.size() == 1) return out + fmt::format("expected `{}`", accepted[0]);
  if (accepted.size() == 2) return out + fmt::format("expected `{}` or `{}`", accepted[0], accepted[1]);
  out += "expected one of ";
  for (size_t i = 0; i < accepted.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", accepted[i]);
  }
  return out;
}

std::string elements_in_sequence(uint64_t count) {
  return count == 1 ? std::string("1 element in sequence") : fmt::format("{} elements in sequence", count);
}

}  // namespace lumerand::json
