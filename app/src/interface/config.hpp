// The audio-interface settings the user chose: the output device, the input
// device, what kind of interface it is and what is connected to it (an ES-10,
// an ES-5 with expanders, a clock on an input). They are the argument of
// interface_set, the content of "interface.json" and what the interface thread
// applies.
//
// JSON: {"device","input","profile","es5","es10","clock"}; every key may be
// left out (absent, or "generic" for the profile), keys of no meaning are
// skipped, and an array is read positionally in that order. Writers always
// write every key, an absent value as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cv/es5.hpp"
#include "json/reader.hpp"
#include "json/writer.hpp"
#include "result.hpp"

namespace lumerand::interface {

// What a device is; decides its channel labels and which extras apply. A plain
// enumeration wrapped in a record so that it carries detect(): it is written
// Profile::Es8 and compared and switched on like an enum.
struct Profile {
  enum Value : uint8_t { Generic, Es8, Es9, Ntx8cv };

  constexpr Profile(Value v = Generic) : value(v) {}
  constexpr operator Value() const { return value; }

  // The kind of interface guessed from a device name: the name upper-cased,
  // spaces and underscores turned into hyphens, then "ES-9", "ES-8" and "NTX"
  // looked for in that order.
  static Profile detect(std::string_view device_name);

  // "generic", "es8", "es9" or "ntx8cv".
  std::string_view name() const;

  Value value;
};

// An ES-10: eight output and eight input channels, from these first ones on.
struct Es10 {
  uint16_t outputs = 0;
  uint16_t inputs = 0;

  bool operator==(const Es10&) const = default;
};

// Clock (and optional reset) pulses on interface inputs.
struct CvClock {
  uint16_t channel = 0;
  float ppqn = 24;  // clock pulses per quarter note
  std::optional<uint16_t> reset;

  bool operator==(const CvClock&) const = default;
};

struct Config {
  std::optional<std::string> device;  // exact name of the output device; none: no interface
  std::optional<std::string> input;   // exact name of the input device; none: the output device
  Profile profile;
  std::optional<Es5> es5;
  std::optional<Es10> es10;
  std::optional<CvClock> clock;

  // Reads the settings from a whole text; an error text ends in
  // " at line L column C". Text after the value other than white space fails.
  static Result<Config> from_json(std::string_view text);

  // Compact text, and the indented text of "interface.json" (two spaces per
  // level, no line break after the closing brace).
  std::string to_json() const;
  std::string to_json_pretty() const;

  bool operator==(const Config&) const = default;
};

// Reads settings at the reader's cursor (for a value inside a larger
// document, such as a command's arguments); false with the reader's error.
bool read_config(json::Reader& reader, Config& out);

// Writes the settings object as the next value of an open writer.
void write_config(json::Writer& writer, const Config& config);

// Whether the ES-5 settings take effect: there is an ES-5, and the profile is
// es8 or es9, or generic with an ES-10 (whose expansion port drives it).
bool es5_active(const Config& config);

}  // namespace lumerand::interface
