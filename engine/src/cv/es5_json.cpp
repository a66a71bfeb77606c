// JSON of the ES-5 settings: {"left":L,"headers":[five names],"esxVolts":V},
// or the same values as an array, or null for no ES-5.
#include "cv/es5_json.hpp"

#include "json/read.hpp"

namespace lumerand {

namespace {

// Indexed by the numeric value of Header in both directions, so the order must stay None 0, Gates
// 1, Cv 2: "cv" is read as index 2 and cast to Header::Cv.
constexpr std::string_view kHeaderNames[] = {"none", "gates", "cv"};

// A field's position here is the number that the switches in read_es5_record and write_es5_value
// receive, so reordering the table means renumbering both.
constexpr json::Field kEs5Fields[] = {{"left", true}, {"headers", true}, {"esxVolts", false}};
constexpr json::RecordShape kEs5{"struct Es5", "struct Es5 with 3 elements", kEs5Fields};

// On failure the header keeps the value it had.
bool read_header(json::Reader& r, Header& header) {
  int index = 0;
  if (!json::read_plain_enum(r, kHeaderNames, index, "variant identifier")) return false;
  header = static_cast<Header>(index);
  return true;
}

bool read_es5_record(json::Reader& r, Es5& es5) {
  return json::read_record(r, kEs5, [&](int field) {
    switch (field) {
      case 0: return json::read_uint(r, es5.left, "u16");
      case 1:
        // Entry 0 is expansion header 2 and entry 4 is header 6; header 1 has no entry.
        return json::read_fixed_array(r, es5.headers, "an array of length 5",
                                      [&](Header& header) { return read_header(r, header); });
      default: return json::read_f32(r, es5.esx_volts);
    }
  });
}

}  // namespace

bool read_es5(json::Reader& reader, std::optional<Es5>& out) {
  return json::read_optional(reader, out, [&](Es5& es5) { return read_es5_record(reader, es5); });
}

void write_es5_value(json::Writer& w, const std::optional<Es5>& es5) {
  w.value_or_null(es5, [&](const Es5& settings) {
    w.record(kEs5, [&](int field) {
      switch (field) {
        case 0: return w.number(settings.left);
        case 1:
          w.begin_array();
          // The cast is an unchecked table index, so each header must hold one of the three
          // enumerators.
          for (const Header header : settings.headers) w.string(kHeaderNames[static_cast<size_t>(header)]);
          return w.end_array();
        default: return json::write_stored_f32(w, settings.esx_volts);
      }
    });
  });
}

void write_es5(json::Writer& w, const std::optional<Es5>& es5) {
  w.member(kEs5Key, [&] { write_es5_value(w, es5); });
}

Result<std::optional<Es5>> Es5::from_json(std::string_view text) {
  json::Reader reader(text);
  std::optional<Es5> es5;
  // The short circuit runs finish only after a successful read; a failure of either returns the
  // reader's error text.
  if (!read_es5(reader, es5) || !reader.finish()) return Error{reader.error_text()};
  return es5;
}

std::string Es5::to_json(const std::optional<Es5>& es5) {
  json::Writer w;
  // No enclosing object is opened, so the result is a bare member, while from_json takes only the
  // value after the key.
  write_es5(w, es5);
  return w.take();
}

std::string Es5::to_json_pretty(const std::optional<Es5>& es5, int depth) {
  json::Writer w(2, depth);
  write_es5(w, es5);
  return w.take();
}

}  // namespace lumerand
