// Patch JSON: reading a patch with every default, message and position of
// the patch format, and writing a patch that reads back as an equal one.
//
// Each record is one table of members (json/members.hpp): a field's key, and
// how its value is read and written, stand in one row.
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/members.hpp"
#include "json/read.hpp"
#include "json/writer.hpp"
#include "settings/patch.hpp"

namespace lumerand {

namespace {

using json::AsideView;
using json::Body;
using json::Reader;
using json::RecordShape;
using json::TagShape;
using json::Writer;

// ---------------------------------------------------------------- names

constexpr std::string_view kShapeNames[] = {
    "sine",  "triangle", "saw",   "sawDown", "sawUp",  "square", "sampleHold", "smoothRandom",
    "morph", "drawn",    "field", "pendulum", "lorenz", "cvIn",  "wander"};
// The shape each name reads as ("sawDown" and "sawUp" read as saw).
constexpr Shape::Kind kShapeOfName[] = {
    Shape::Kind::Sine,   Shape::Kind::Triangle, Shape::Kind::Saw,        Shape::Kind::Saw,
    Shape::Kind::Saw,    Shape::Kind::Square,   Shape::Kind::SampleHold, Shape::Kind::SmoothRandom,
    Shape::Kind::Morph,  Shape::Kind::Drawn,    Shape::Kind::Field,      Shape::Kind::Pendulum,
    Shape::Kind::Lorenz, Shape::Kind::CvIn,     Shape::Kind::Wander};
// The name each shape is written with, in the order of Shape::Kind.
constexpr std::string_view kShapeKindNames[] = {
    "sine",  "triangle", "saw",   "square",   "sampleHold", "smoothRandom", "morph",
    "drawn", "field",    "pendulum", "lorenz", "cvIn",       "wander"};
constexpr std::string_view kMotionNames[] = {"drift", "flow", "spin", "rain", "wave", "cells"};
constexpr std::string_view kRateNames[] = {"free", "sync"};
constexpr std::string_view kTargetNames[] = {"source", "output"};
constexpr std::string_view kParamNames[] = {"rate", "depth", "offset", "phase", "a",
                                            "b",    "spread", "smooth", "rough"};
constexpr std::string_view kMessageNames[] = {"cc", "bend", "pressure"};
constexpr std::string_view kDestNames[] = {"midi", "midiNote", "cv", "gate"};
constexpr std::string_view kPortNames[] = {"channel", "expander"};
constexpr std::string_view kSignalNames[] = {"routed", "clock", "run", "reset"};
constexpr std::string_view kScaleNames[] = {
    "chromatic",  "major",      "minor",           "harmonicMinor",   "dorian", "phrygian", "lydian",
    "mixolydian", "pentatonicMajor", "pentatonicMinor", "blues", "wholeTone", "scala"};

constexpr TagShape kShapeTag{"kind", kShapeNames, "internally tagged enum Shape"};
constexpr TagShape kRateTag{"mode", kRateNames, "internally tagged enum Rate"};
constexpr TagShape kDestTag{"kind", kDestNames, "internally tagged enum Dest"};
constexpr TagShape kSignalTag{"kind", kSignalNames, "internally tagged enum Signal"};
constexpr TagShape kPortTag{"type", kPortNames, "internally tagged enum Port"};
constexpr TagShape kTargetTag{"to", kTargetNames, "internally tagged enum Target"};

// A variant without fields.
constexpr RecordShape kUnitVariant{"", "", {}};

// ---------------------------------------------------------------- values
// How a value of each type stands in the text: read from it, read from a
// value set aside, and written.

bool read_value(Reader& r, bool& out);
bool read_value(Reader& r, float& out);
bool read_value(Reader& r, uint8_t& out);
bool read_value(Reader& r, uint64_t& out);
bool read_value(Reader& r, std::string& out);
bool read_value(Reader& r, Message& out);
bool read_value(Reader& r, Scale& out);
bool read_value(Reader& r, std::array<float, 2>& out);
bool read_value(Reader& r, Shape& out);
bool read_value(Reader& r, Rate& out);
bool read_value(Reader& r, Dest& out);
bool read_value(Reader& r, Signal& out);
bool read_value(Reader& r, Tuning& out);
bool read_value(Reader& r, Quantize& out);
bool read_value(Reader& r, Source& out);
bool read_value(Reader& r, Route& out);
bool read_value(Reader& r, Output& out);

bool aside_value(const AsideView& v, uint32_t node, float& out);
bool aside_value(const AsideView& v, uint32_t node, uint8_t& out);
bool aside_value(const AsideView& v, uint32_t node, uint64_t& out);
bool aside_value(const AsideView& v, uint32_t node, std::vector<float>& out);
bool aside_value(const AsideView& v, uint32_t node, Motion& out);
bool aside_value(const AsideView& v, uint32_t node, Param& out);
bool aside_value(const AsideView& v, uint32_t node, Port& out);

void write_value(Writer& w, bool value);
void write_value(Writer& w, float value);
void write_value(Writer& w, uint8_t value);
void write_value(Writer& w, uint64_t value);
void write_value(Writer& w, const std::string& value);
void write_value(Writer& w, Motion value);
void write_value(Writer& w, Param value);
void write_value(Writer& w, Message value);
void write_value(Writer& w, Scale value);
void write_value(Writer& w, const std::array<float, 2>& values);
void write_value(Writer& w, const Shape& shape);
void write_value(Writer& w, const Rate& rate);
void write_value(Writer& w, const Port& port);
void write_value(Writer& w, const Dest& dest);
void write_value(Writer& w, const Signal& signal);
void write_value(Writer& w, const Tuning& tuning);
void write_value(Writer& w, const Quantize& q);
void write_value(Writer& w, const Source& s);
void write_value(Writer& w, const Route& route);
void write_value(Writer& w, const Output& o);

// A list of any length.
template <class T>
bool read_value(Reader& r, std::vector<T>& out) {
  return json::read_list(r, out, [&](T& entry) { return read_value(r, entry); });
}

template <class T>
void write_value(Writer& w, const std::vector<T>& list) {
  w.begin_array();
  for (const T& entry : list) write_value(w, entry);
  w.end_array();
}

// null (none) or the value.
template <class T>
bool read_value(Reader& r, std::optional<T>& out) {
  return json::read_optional(r, out, [&](T& value) { return read_value(r, value); });
}

template <class T>
void write_value(Writer& w, const std::optional<T>& optional) {
  w.value_or_null(optional, [&](const T& value) { write_value(w, value); });
}

// ---------------------------------------------------------------- members

constexpr bool kRequired = true;

template <class Pointer>
struct MemberPointer;
template <class Record, class Value>
struct MemberPointer<Value Record::*> {
  using Of = Record;
};
template <auto Pointer>
using RecordOf = typename MemberPointer<decltype(Pointer)>::Of;

// The row of the record field `Pointer`, read from the text.
template <auto Pointer>
constexpr json::Member<RecordOf<Pointer>> member(std::string_view key, bool required = false) {
  using Record = RecordOf<Pointer>;
  return {{key, required}, [](Reader& r, Record& record) { return read_value(r, record.*Pointer); },
          [](Writer& w, const Record& record) { write_value(w, record.*Pointer); }};
}

// The row of the variant field `Pointer`, read from a value set aside.
template <auto Pointer>
constexpr json::AsideMember<RecordOf<Pointer>> aside(std::string_view key, bool required = false) {
  using Record = RecordOf<Pointer>;
  return {{key, required},
          [](const AsideView& v, uint32_t node, Record& record) { return aside_value(v, node, record.*Pointer); },
          [](Writer& w, const Record& record) { write_value(w, record.*Pointer); }};
}

// ---------------------------------------------------------------- records

constexpr auto kPatch = json::member_table(
    "struct Patch", {member<&Patch::sources>("sources", kRequired), member<&Patch::routes>("routes"),
                     member<&Patch::outputs>("outputs", kRequired), member<&Patch::tempo>("tempo")});

constexpr auto kSource = json::member_table(
    "struct Source", {member<&Source::enabled>("enabled"), member<&Source::shape>("shape", kRequired),
                      member<&Source::rate>("rate", kRequired), member<&Source::phase>("phase"),
                      member<&Source::a>("a"), member<&Source::b>("b"), member<&Source::spread>("spread"),
                      member<&Source::depth>("depth"), member<&Source::offset>("offset"),
                      member<&Source::unipolar>("unipolar"), member<&Source::smooth>("smooth"),
                      member<&Source::rough>("rough"), member<&Source::bits>("bits")});

// A route's own keys; the keys of its target stand beside them.
constexpr auto kRoute = json::member_table(
    "struct Route", {member<&Route::from>("from", kRequired), member<&Route::tap>("tap"),
                     member<&Route::amount>("amount", kRequired)});

constexpr auto kOutput = json::member_table(
    "struct Output", {member<&Output::enabled>("enabled"), member<&Output::channel>("channel"),
                      member<&Output::cc>("cc", kRequired), member<&Output::fine>("fine"),
                      member<&Output::message>("message"), member<&Output::bipolar>("bipolar"),
                      member<&Output::offset>("offset"), member<&Output::dest>("dest"),
                      member<&Output::signal>("signal"), member<&Output::volts>("volts"),
                      member<&Output::threshold>("threshold"), member<&Output::gate_volts>("gateVolts"),
                      member<&Output::quantize>("quantize"), member<&Output::hold>("hold")});

constexpr auto kQuantize = json::member_table(
    "struct Quantize", {member<&Quantize::scale>("scale", kRequired), member<&Quantize::root>("root"),
                        member<&Quantize::tuning>("tuning")});

constexpr auto kTuning = json::member_table(
    "struct Tuning", {member<&Tuning::name>("name"), member<&Tuning::cents>("cents", kRequired)});

// ---------------------------------------------------------------- variants with fields

constexpr auto kDrawn = json::member_table("struct variant Shape::Drawn", {aside<&Shape::table>("table", kRequired)});
constexpr auto kField = json::member_table("struct variant Shape::Field", {aside<&Shape::motion>("motion")});
constexpr auto kCvIn = json::member_table("struct variant Shape::CvIn", {aside<&Shape::channel>("channel")});
constexpr auto kFree = json::member_table("struct variant Rate::Free", {aside<&Rate::hz>("hz", kRequired)});
constexpr auto kSync = json::member_table("struct variant Rate::Sync", {aside<&Rate::beats>("beats", kRequired)});
constexpr auto kCv = json::member_table("struct variant Dest::Cv", {aside<&Dest::port>("port", kRequired)});
constexpr auto kGate = json::member_table("struct variant Dest::Gate", {aside<&Dest::port>("port", kRequired)});
constexpr auto kClock =
    json::member_table("struct variant Signal::Clock", {aside<&Signal::ppqn>("ppqn", kRequired)});
constexpr auto kChannelPort =
    json::member_table("struct variant Port::Channel", {aside<&Port::index>("index", kRequired)});
constexpr auto kExpanderPort = json::member_table(
    "struct variant Port::Expander", {aside<&Port::header>("header", kRequired), aside<&Port::output>("output", kRequired)});
constexpr auto kSourceTarget = json::member_table(
    "struct variant Target::Source", {aside<&Target::index>("index", kRequired), aside<&Target::param>("param", kRequired)});
constexpr auto kOutputTarget =
    json::member_table("struct variant Target::Output", {aside<&Target::index>("index", kRequired)});

bool unit_variant(const AsideView& v, const Body& body) {
  return json::aside_fields(v, body, kUnitVariant, [](int, uint32_t) { return true; });
}

// ---------------------------------------------------------------- plain values

template <class E>
bool read_enum(Reader& r, json::Names names, E& out) {
  int index = 0;
  if (!json::read_plain_enum(r, names, index)) return false;
  out = static_cast<E>(index);
  return true;
}

template <class E>
bool aside_enum(const AsideView& v, uint32_t node, json::Names names, E& out) {
  int index = 0;
  if (!json::aside_plain_enum(v, node, names, index)) return false;
  out = static_cast<E>(index);
  return true;
}

template <class E>
void write_enum(Writer& w, json::Names names, E value) {
  w.string(names[static_cast<size_t>(value)]);
}

bool read_value(Reader& r, bool& out) { return json::read_bool(r, out); }
bool read_value(Reader& r, float& out) { return json::read_f32(r, out); }
bool read_value(Reader& r, uint8_t& out) { return json::read_uint(r, out, "u8"); }
bool read_value(Reader& r, uint64_t& out) { return json::read_uint(r, out, "u64"); }
bool read_value(Reader& r, std::string& out) { return json::read_string(r, out); }
bool read_value(Reader& r, Message& out) { return read_enum(r, kMessageNames, out); }
bool read_value(Reader& r, Scale& out) { return read_enum(r, kScaleNames, out); }
bool read_value(Reader& r, std::array<float, 2>& out) {
  return json::read_fixed_array(r, out, "an array of length 2", [&](float& value) { return json::read_f32(r, value); });
}

bool aside_value(const AsideView& v, uint32_t node, float& out) { return json::aside_f32(v, node, out); }
bool aside_value(const AsideView& v, uint32_t node, uint8_t& out) { return json::aside_uint(v, node, out, "u8"); }
bool aside_value(const AsideView& v, uint32_t node, uint64_t& out) { return json::aside_uint(v, node, out, "u64"); }
bool aside_value(const AsideView& v, uint32_t node, std::vector<float>& out) {
  return json::aside_f32_list(v, node, out);
}
bool aside_value(const AsideView& v, uint32_t node, Motion& out) { return aside_enum(v, node, kMotionNames, out); }
bool aside_value(const AsideView& v, uint32_t node, Param& out) { return aside_enum(v, node, kParamNames, out); }

void write_value(Writer& w, bool value) { w.boolean(value); }
void write_value(Writer& w, float value) { json::write_stored_f32(w, value); }
void write_value(Writer& w, uint8_t value) { w.number(value); }
void write_value(Writer& w, uint64_t value) { w.number(value); }
void write_value(Writer& w, const std::string& value) { w.string(value); }
void write_value(Writer& w, Motion value) { write_enum(w, kMotionNames, value); }
void write_value(Writer& w, Param value) { write_enum(w, kParamNames, value); }
void write_value(Writer& w, Message value) { write_enum(w, kMessageNames, value); }
void write_value(Writer& w, Scale value) { write_enum(w, kScaleNames, value); }
void write_value(Writer& w, const std::array<float, 2>& values) {
  w.begin_array();
  for (const float value : values) write_value(w, value);
  w.end_array();
}

// ---------------------------------------------------------------- variants

bool read_value(Reader& r, Shape& shape) {
  return json::read_tagged(r, kShapeTag, [&](int name, const AsideView& v, const Body& body) {
    shape.kind = kShapeOfName[name];
    switch (shape.kind) {
      case Shape::Kind::Drawn: return json::aside_members(v, body, kDrawn, shape);
      case Shape::Kind::Field: return json::aside_members(v, body, kField, shape);
      case Shape::Kind::CvIn: return json::aside_members(v, body, kCvIn, shape);
      default: return unit_variant(v, body);
    }
  });
}

void write_value(Writer& w, const Shape& shape) {
  w.begin_object();
  w.member(kShapeTag.key, kShapeKindNames[static_cast<size_t>(shape.kind)]);
  switch (shape.kind) {
    case Shape::Kind::Drawn: json::write_members(w, kDrawn, shape); break;
    case Shape::Kind::Field: json::write_members(w, kField, shape); break;
    case Shape::Kind::CvIn: json::write_members(w, kCvIn, shape); break;
    default: break;
  }
  w.end_object();
}

bool read_value(Reader& r, Rate& rate) {
  return json::read_tagged(r, kRateTag, [&](int name, const AsideView& v, const Body& body) {
    rate.mode = static_cast<Rate::Mode>(name);
    if (rate.mode == Rate::Mode::Free) return json::aside_members(v, body, kFree, rate);
    return json::aside_members(v, body, kSync, rate);
  });
}

void write_value(Writer& w, const Rate& rate) {
  w.begin_object();
  w.member(kRateTag.key, kRateNames[static_cast<size_t>(rate.mode)]);
  if (rate.mode == Rate::Mode::Free) {
    json::write_members(w, kFree, rate);
  } else {
    json::write_members(w, kSync, rate);
  }
  w.end_object();
}

// A port is always held aside (it stands inside a destination), so its tag
// may also be the number 0 or 1.
bool aside_value(const AsideView& v, uint32_t node, Port& port) {
  return json::aside_tagged(v, node, kPortTag, [&](int name, const Body& body) {
    port.type = static_cast<Port::Type>(name);
    if (port.type == Port::Type::Channel) return json::aside_members(v, body, kChannelPort, port);
    return json::aside_members(v, body, kExpanderPort, port);
  });
}

void write_value(Writer& w, const Port& port) {
  w.begin_object();
  w.member(kPortTag.key, kPortNames[static_cast<size_t>(port.type)]);
  if (port.type == Port::Type::Channel) {
    json::write_members(w, kChannelPort, port);
  } else {
    json::write_members(w, kExpanderPort, port);
  }
  w.end_object();
}

bool read_value(Reader& r, Dest& dest) {
  return json::read_tagged(r, kDestTag, [&](int name, const AsideView& v, const Body& body) {
    dest.kind = static_cast<Dest::Kind>(name);
    switch (dest.kind) {
      case Dest::Kind::Cv: return json::aside_members(v, body, kCv, dest);
      case Dest::Kind::Gate: return json::aside_members(v, body, kGate, dest);
      default: return unit_variant(v, body);
    }
  });
}

void write_value(Writer& w, const Dest& dest) {
  w.begin_object();
  w.member(kDestTag.key, kDestNames[static_cast<size_t>(dest.kind)]);
  switch (dest.kind) {
    case Dest::Kind::Cv: json::write_members(w, kCv, dest); break;
    case Dest::Kind::Gate: json::write_members(w, kGate, dest); break;
    default: break;
  }
  w.end_object();
}

bool read_value(Reader& r, Signal& signal) {
  return json::read_tagged(r, kSignalTag, [&](int name, const AsideView& v, const Body& body) {
    signal.kind = static_cast<Signal::Kind>(name);
    if (signal.kind == Signal::Kind::Clock) return json::aside_members(v, body, kClock, signal);
    return unit_variant(v, body);
  });
}

void write_value(Writer& w, const Signal& signal) {
  w.begin_object();
  w.member(kSignalTag.key, kSignalNames[static_cast<size_t>(signal.kind)]);
  if (signal.kind == Signal::Kind::Clock) json::write_members(w, kClock, signal);
  w.end_object();
}

// ---------------------------------------------------------------- records

bool read_value(Reader& r, Source& s) { return json::read_members(r, kSource, s); }
bool read_value(Reader& r, Output& o) { return json::read_members(r, kOutput, o); }
bool read_value(Reader& r, Quantize& q) { return json::read_members(r, kQuantize, q); }
bool read_value(Reader& r, Tuning& tuning) { return json::read_members(r, kTuning, tuning); }

void write_value(Writer& w, const Source& s) { json::write_record(w, kSource, s); }
void write_value(Writer& w, const Output& o) { json::write_record(w, kOutput, o); }
void write_value(Writer& w, const Quantize& q) { json::write_record(w, kQuantize, q); }
void write_value(Writer& w, const Tuning& tuning) { json::write_record(w, kTuning, tuning); }

// A route: its own keys, then the target read from the other keys.
bool read_value(Reader& r, Route& route) {
  return json::read_record_with_rest(
      r, kRoute.shape(), [&](int field) { return kRoute.rows[field].read(r, route); },
      [&](const AsideView& v, uint32_t kept) {
        Target& target = route.target;
        return json::aside_tagged(v, kept, kTargetTag, [&](int name, const Body& body) {
          target.to = static_cast<Target::To>(name);
          if (target.to == Target::To::Output) return json::aside_members(v, body, kOutputTarget, target);
          return json::aside_members(v, body, kSourceTarget, target);
        });
      });
}

// A route: its own keys, then the target's.
void write_value(Writer& w, const Route& route) {
  w.begin_object();
  json::write_members(w, kRoute, route);
  const Target& target = route.target;
  w.member(kTargetTag.key, kTargetNames[static_cast<size_t>(target.to)]);
  if (target.to == Target::To::Output) {
    json::write_members(w, kOutputTarget, target);
  } else {
    json::write_members(w, kSourceTarget, target);
  }
  w.end_object();
}

}  // namespace

Result<Patch> Patch::from_json(std::string_view text) {
  Reader reader(text);
  Patch patch;
  if (!json::read_members(reader, kPatch, patch) || !reader.finish()) return Error{reader.error_text()};
  return patch;
}

std::string Patch::to_json() const {
  Writer w;
  json::write_record(w, kPatch, *this);
  return w.take();
}

std::string Port::to_json() const {
  Writer w;
  write_value(w, *this);
  return w.take();
}

}  // namespace lumerand
