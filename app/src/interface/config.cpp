// JSON of the audio-interface settings: the reader with the project's
// messages ("struct Config", "struct Es10", "struct CvClock", a profile as a
// "variant identifier") and the compact and indented writers.
#include "interface/config.hpp"

#include "cv/es5_json.hpp"
#include "json/read.hpp"

namespace lumerand::interface {

namespace {

// Indexed by Profile::Value: read_profile casts the position found here to the enumerator, and
// name() looks it up again. The order must match the enumeration.
constexpr std::string_view kProfileNames[] = {"generic", "es8", "es9", "ntx8cv"};

// A key's position is the field number that read_config and write_config switch on, and also its
// place when the settings come as an array. Moving a key means changing both switches.
constexpr json::Field kConfigFields[] = {{"device", false}, {"input", false}, {"profile", false},
                                         {kEs5Key, false},  {"es10", false},  {"clock", false}};
constexpr json::RecordShape kConfig{"struct Config", "struct Config with 6 elements", kConfigFields};

// Field 0 is outputs and the other is inputs, as read_es10 and write_es10 assume.
constexpr json::Field kEs10Fields[] = {{"outputs", true}, {"inputs", true}};
constexpr json::RecordShape kEs10{"struct Es10", "struct Es10 with 2 elements", kEs10Fields};

// The positions are the case numbers in read_clock and write_clock; reset is the one they handle
// as optional.
constexpr json::Field kClockFields[] = {{"channel", true}, {"ppqn", true}, {"reset", false}};
constexpr json::RecordShape kCvClock{"struct CvClock", "struct CvClock with 3 elements", kClockFields};

bool read_text(json::Reader& r, std::optional<std::string>& out) {
  return json::read_optional(r, out, [&](std::string& text) { return json::read_string(r, text); });
}

// The name is read as an index first, so a failed read leaves the profile as it was.
bool read_profile(json::Reader& r, Profile& profile) {
  int index = 0;
  if (!json::read_plain_enum(r, kProfileNames, index, "variant identifier")) return false;
  profile = static_cast<Profile::Value>(index);
  return true;
}

bool read_es10(json::Reader& r, std::optional<Es10>& out) {
  return json::read_optional(r, out, [&](Es10& es10) {
    return json::read_record(r, kEs10, [&](int field) {
      return json::read_uint(r, field == 0 ? es10.outputs : es10.inputs, "u16");
    });
  });
}

bool read_clock(json::Reader& r, std::optional<CvClock>& out) {
  return json::read_optional(r, out, [&](CvClock& clock) {
    return json::read_record(r, kCvClock, [&](int field) {
      switch (field) {
        case 0: return json::read_uint(r, clock.channel, "u16");
        case 1: return json::read_f32(r, clock.ppqn);
        default:
          // A second optional inside the record: a clock can be present while its reset is not.
          return json::read_optional(r, clock.reset, [&](uint16_t& reset) { return json::read_uint(r, reset, "u16"); });
      }
    });
  });
}

void write_es10(json::Writer& w, const Es10& es10) {
  w.record(kEs10, [&](int field) { w.number(field == 0 ? es10.outputs : es10.inputs); });
}

// Mirrors read_clock field by field, so that written settings read back into the same members. A
// clock without a reset still writes the key, with null.
void write_clock(json::Writer& w, const CvClock& clock) {
  w.record(kCvClock, [&](int field) {
    switch (field) {
      case 0: return w.number(clock.channel);
      case 1: return json::write_stored_f32(w, clock.ppqn);
      default: return w.value_or_null(clock.reset, [&](uint16_t reset) { w.number(reset); });
    }
  });
}

}  // namespace

std::string_view Profile::name() const { return kProfileNames[value]; }

bool read_config(json::Reader& r, Config& config) {
  // Back to the defaults first, so a key left out of the text gives its default and not what the
  // caller's object held before. After a failure the object can be partly filled.
  config = Config{};
  return json::read_record(r, kConfig, [&](int field) {
    switch (field) {
      case 0: return read_text(r, config.device);
      case 1: return read_text(r, config.input);
      case 2: return read_profile(r, config.profile);
      case 3: return read_es5(r, config.es5);
      case 4: return read_es10(r, config.es10);
      default: return read_clock(r, config.clock);
    }
  });
}

void write_config(json::Writer& w, const Config& config) {
  w.record(kConfig, [&](int field) {
    switch (field) {
      case 0: return w.string_or_null(config.device);
      case 1: return w.string_or_null(config.input);
      case 2: return w.string(config.profile.name());
      case 3: return write_es5_value(w, config.es5);
      case 4: return w.value_or_null(config.es10, [&](const Es10& es10) { write_es10(w, es10); });
      default: return w.value_or_null(config.clock, [&](const CvClock& clock) { write_clock(w, clock); });
    }
  });
}

Result<Config> Config::from_json(std::string_view text) {
  json::Reader reader(text);
  Config config;
  // finish runs only when the record was read, and it rejects text left after the value. Either
  // failure returns the reader's message, and the partly read settings are dropped.
  if (!read_config(reader, config) || !reader.finish()) return Error{reader.error_text()};
  return config;
}

std::string Config::to_json() const {
  json::Writer w;
  write_config(w, *this);
  return w.take();
}

std::string Config::to_json_pretty() const {
  // The 2 is the indent per level; otherwise the text comes from the same write_config as the
  // compact form.
  json::Writer w(2);
  write_config(w, *this);
  return w.take();
}

// A true result guarantees that config.es5 holds a value, which output_ports relies on when it
// dereferences it. A generic profile with an ES-5 but no ES-10 gives false.
bool es5_active(const Config& config) {
  if (!config.es5) return false;
  switch (config.profile) {
    case Profile::Es8:
    case Profile::Es9: return true;
    case Profile::Generic: return config.es10.has_value();
    case Profile::Ntx8cv: return false;
  }
  // Reached only by a value outside the four enumerators.
  return false;
}

}  // namespace lumerand::interface
