// ES-5 expander settings: which of the two interface output channels carry
// the data stream, the mode of expansion headers 2 to 6, and the voltage that
// full scale of an ESX-8CV output stands for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace lumerand {

enum class Header : uint8_t { None, Gates, Cv };

struct Es5 {
  uint16_t left = 0;  // the stream uses channels left and left + 1
  std::array<Header, 5> headers{Header::None, Header::None, Header::None, Header::None, Header::None};
  float esx_volts = 5;  // JSON key "esxVolts"

  // Reads `null` (no ES-5) or an Es5 object or array; errors carry
  // " at line L column C".
  static Result<std::optional<Es5>> from_json(std::string_view text);

  // `"es5":` followed by null or the object, compact or indented by two spaces
  // at the given depth (the indented form is the one of "interface.json").
  static std::string to_json(const std::optional<Es5>& es5);
  static std::string to_json_pretty(const std::optional<Es5>& es5, int depth);

  bool operator==(const Es5&) const = default;
};

}  // namespace lumerand
