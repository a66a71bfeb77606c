// The shapes of typed JSON records: their fields in declaration order and the
// tags of their variants. One table per record serves both its reader
// (json/read.hpp) and its writer (json/writer.hpp), so each key is spelled once.
#pragma once

#include <span>
#include <string_view>

#include "json/messages.hpp"

namespace lumerand::json {

struct Field {
  std::string_view key;
  bool required;
};

// A record: what it is called in "invalid type" messages, in "invalid
// length" messages about its array form, and its fields in declaration order.
struct RecordShape {
  std::string_view expected;        // "struct Patch"
  std::string_view array_expected;  // "struct Patch with 4 elements"
  std::span<const Field> fields;    // at most 64
};

// A tagged variant: the tag key, the accepted tag names (in the order of the
// "unknown variant" message) and the name used when the value is neither an
// object nor an array ("internally tagged enum Shape").
struct TagShape {
  std::string_view key;
  Names names;
  std::string_view expected;
};

}  // namespace lumerand::json
