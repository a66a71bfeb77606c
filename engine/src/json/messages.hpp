// The texts of the reader's content errors: what was found ("integer `5`",
// "string \"x\"", "floating point `1.5`"), the accepted names of a variant,
// and the whole messages built from them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lumerand::json {

using Names = std::span<const std::string_view>;

// Shortest round-trip digits of a 64-bit float in plain positional notation
// (never an exponent), with ".0" when it has no fractional part.
std::string positional_text(double value);

// What was found, for "invalid type" and "invalid value" messages.
std::string found_integer(uint64_t value);
std::string found_integer(int64_t value);
std::string found_float(double value);
std::string found_string(std::string_view text);
inline std::string found_boolean(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

std::string invalid_type(std::string_view found, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(uint64_t length, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "unknown variant `x`, expected `a` or `b`" / "expected one of `a`, `b`, `c`"
std::string unknown_variant(std::string_view name, Names accepted);
// "1 element in sequence" / "N elements in sequence"
std::string elements_in_sequence(uint64_t count);

}  // namespace lumerand::json
