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
// Each enum's names stand in the order of its enumerators, because reading casts a name's position
// to the enum and writing indexes the list with the value: "rain" is entry 3 and Motion::Rain is
// 3. Reordering one without the other changes the meaning of existing JSON, with no compile error.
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

// Reads with `kShapeNames`, which holds the extra saw names, so a position in it is not a
// Shape::Kind value. The other tags use one list for both reading and writing.
constexpr TagShape kShapeTag{"kind", kShapeNames, "internally tagged enum Shape"};
constexpr TagShape kRateTag{"mode", kRateNames, "internally tagged enum Rate"};
constexpr TagShape kDestTag{"kind", kDestNames, "internally tagged enum Dest"};
constexpr TagShape kSignalTag{"kind", kSignalNames, "internally tagged enum Signal"};
constexpr TagShape kPortTag{"type", kPortNames, "internally tagged enum Port"};
// This tag stands among a route's own keys, not in a nested object, so `to` must not become the
// key of a row in `kRoute`.
constexpr TagShape kTargetTag{"to", kTargetNames, "internally tagged enum Target"};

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

// These serve the types that occur as fields of a variant. Which alternative such a field belongs
// to is known only once the tag is read, and the tag may stand after it in the text, so the value
// is kept as a node and converted later.
bool aside_value(const AsideView& v, uint32_t node, float& out);
bool aside_value(const AsideView& v, uint32_t node, uint8_t& out);
bool aside_value(const AsideView& v, uint32_t node, uint64_t& out);
bool aside_value(const AsideView& v, uint32_t node, std::vector<float>& out);
bool aside_value(const AsideView& v, uint32_t node, Motion& out);
bool aside_value(const AsideView& v, uint32_t node, Param& out);
bool aside_value(const AsideView& v, uint32_t node, Port& out);

// One set of writers serves both kinds of rows, since writing does not depend on how a value was
// read.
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
  // Carries the sources, routes and outputs of a patch and the cents of a tuning. A drawn curve is
  // also a vector of floats, but as a variant field it takes the `aside_value` path.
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

// Left undefined, so a template argument that is not a pointer to member fails to compile.
template <class Pointer>
struct MemberPointer;
template <class Record, class Value>
struct MemberPointer<Value Record::*> {
  using Of = Record;
};
// Derives the record from the pointer alone: `&Patch::tempo` has type `float Patch::*`, which
// gives Patch. A row therefore can't name a record other than the one its field belongs to.
template <auto Pointer>
using RecordOf = typename MemberPointer<decltype(Pointer)>::Of;

// The row of the record field `Pointer`, read from the text.
template <auto Pointer>
constexpr json::Member<RecordOf<Pointer>> member(std::string_view key, bool required = false) {
  using Record = RecordOf<Pointer>;
  // The pointer is a template argument, so the lambdas capture nothing and the row can be a
  // constant. The overload is chosen by the field's type among those declared above;
  // argument-dependent lookup does not search this unnamed namespace, so a new field type needs
  // its declarations before this point.
  return {{key, required}, [](Reader& r, Record& record) { return read_value(r, record.*Pointer); },
          [](Writer& w, const Record& record) { write_value(w, record.*Pointer); }};
}

// The row of the variant field `Pointer`, read from a value set aside.
template <auto Pointer>
constexpr json::AsideMember<RecordOf<Pointer>> aside(std::string_view key, bool required = false) {
  using Record = RecordOf<Pointer>;
  // Differs from `member` only in the reader, which takes a node instead of the cursor. A field
  // type used here needs an `aside_value` overload even if it already has a `read_value`.
  return {{key, required},
          [](const AsideView& v, uint32_t node, Record& record) { return aside_value(v, node, record.*Pointer); },
          [](Writer& w, const Record& record) { write_value(w, record.*Pointer); }};
}

// ---------------------------------------------------------------- records

constexpr auto kPatch = json::member_table(
    "struct Patch", {member<&Patch::sources>("sources", kRequired), member<&Patch::routes>("routes"),
                     member<&Patch::outputs>("outputs", kRequired), member<&Patch::tempo>("tempo")});

// The rows hold no defaults; those are the initializers of Source in patch.hpp. They don't depend
// on the shape: `default_controls` is not consulted here, so the default of `b` is 0 for a
// triangle as well, where the built-in patch would use 0.5.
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

// A key is tied to its field only by its row, so a new field of Output that gets no row here is
// neither read nor written, and the patch would no longer read back as an equal one.
constexpr auto kOutput = json::member_table(
    "struct Output", {member<&Output::enabled>("enabled"), member<&Output::channel>("channel"),
                      member<&Output::cc>("cc", kRequired), member<&Output::fine>("fine"),
                      member<&Output::message>("message"), member<&Output::bipolar>("bipolar"),
                      member<&Output::offset>("offset"), member<&Output::dest>("dest"),
                      member<&Output::signal>("signal"), member<&Output::volts>("volts"),
                      member<&Output::threshold>("threshold"), member<&Output::gate_volts>("gateVolts"),
                      member<&Output::quantize>("quantize"), member<&Output::hold>("hold")});

// `tuning` is optional even when the scale is "scala": Quantize::degrees falls back to the
// chromatic table when there is no tuning, when its cents are empty, or when its last entry is not
// a positive finite period.
constexpr auto kQuantize = json::member_table(
    "struct Quantize", {member<&Quantize::scale>("scale", kRequired), member<&Quantize::root>("root"),
                        member<&Quantize::tuning>("tuning")});

constexpr auto kTuning = json::member_table(
    "struct Tuning", {member<&Tuning::name>("name"), member<&Tuning::cents>("cents", kRequired)});

// ---------------------------------------------------------------- variants with fields

constexpr auto kDrawn = json::member_table("struct variant Shape::Drawn", {aside<&Shape::table>("table", kRequired)});
// Not required, so a field shape may leave out its motion; the initializer in Shape is Drift.
constexpr auto kField = json::member_table("struct variant Shape::Field", {aside<&Shape::motion>("motion")});
constexpr auto kCvIn = json::member_table("struct variant Shape::CvIn", {aside<&Shape::channel>("channel")});
// `hz` and `beats` are each required in their own mode. Their initializers of 1 serve the mode
// that does not use them, which keeps two equal rates equal.
constexpr auto kFree = json::member_table("struct variant Rate::Free", {aside<&Rate::hz>("hz", kRequired)});
constexpr auto kSync = json::member_table("struct variant Rate::Sync", {aside<&Rate::beats>("beats", kRequired)});
// Cv and Gate fill the same `port` member; the tables differ only in the name of the alternative.
constexpr auto kCv = json::member_table("struct variant Dest::Cv", {aside<&Dest::port>("port", kRequired)});
constexpr auto kGate = json::member_table("struct variant Dest::Gate", {aside<&Dest::port>("port", kRequired)});
constexpr auto kClock =
    json::member_table("struct variant Signal::Clock", {aside<&Signal::ppqn>("ppqn", kRequired)});
constexpr auto kChannelPort =
    json::member_table("struct variant Port::Channel", {aside<&Port::index>("index", kRequired)});
constexpr auto kExpanderPort = json::member_table(
    "struct variant Port::Expander",
    {aside<&Port::header>("header", kRequired), aside<&Port::output>("output", kRequired)});
// Both kinds of target share `index`, which counts sources here and outputs in the table below.
// Only a source target has a `param`; an output target leaves it at Param::Rate.
constexpr auto kSourceTarget = json::member_table(
    "struct variant Target::Source",
    {aside<&Target::index>("index", kRequired), aside<&Target::param>("param", kRequired)});
constexpr auto kOutputTarget =
    json::member_table("struct variant Target::Output", {aside<&Target::index>("index", kRequired)});

// ---------------------------------------------------------------- alternatives
// The fields of each alternative of the variants; an alternative not named
// has none.

json::AsideFields<Shape> fields_of(Shape::Kind kind) {
  // An alternative that has fields must have a case here. Without one it falls to the default, and
  // its fields are left out of both reading and writing.
  switch (kind) {
    case Shape::Kind::Drawn: return json::alternative(kDrawn);
    case Shape::Kind::Field: return json::alternative(kField);
    case Shape::Kind::CvIn: return json::alternative(kCvIn);
    default: return {};
  }
}

json::AsideFields<Rate> fields_of(Rate::Mode mode) {
  // Each mode other than Free takes the fields of Sync, so a third mode would need its own branch
  // here. The functions for Port and Target choose between two alternatives in the same way.
  return mode == Rate::Mode::Free ? json::alternative(kFree) : json::alternative(kSync);
}

json::AsideFields<Port> fields_of(Port::Type type) {
  return type == Port::Type::Channel ? json::alternative(kChannelPort) : json::alternative(kExpanderPort);
}

json::AsideFields<Dest> fields_of(Dest::Kind kind) {
  switch (kind) {
    case Dest::Kind::Cv: return json::alternative(kCv);
    case Dest::Kind::Gate: return json::alternative(kGate);
    default: return {};
  }
}

json::AsideFields<Signal> fields_of(Signal::Kind kind) {
  // `ppqn` belongs to the clock alone; the other signals consist of their tag.
  if (kind == Signal::Kind::Clock) return json::alternative(kClock);
  return {};
}

json::AsideFields<Target> fields_of(Target::To to) {
  return to == Target::To::Output ? json::alternative(kOutputTarget) : json::alternative(kSourceTarget);
}

// The alternative a tag's name stands for: the name's number, except that
// the three names of the saw are one shape.
template <class Kind>
Kind kind_named(int name) {
  // Valid only while the tag's names stand in the order of the enumerators, which holds for the
  // variants other than Shape.
  return static_cast<Kind>(name);
}
template <>
Shape::Kind kind_named<Shape::Kind>(int name) {
  // "square" is name 5 and maps to Kind::Square, whose value is 3; a plain cast of 5 would give
  // SmoothRandom. Names 2, 3 and 4 all give Saw. A new shape name needs an entry at the same
  // position in both lists.
  return kShapeOfName[name];
}

// A tagged variant at the cursor: the tag sets the alternative (`kind`),
// whose fields are then read from the values set aside.
template <class Record, class Kind>
bool read_variant(Reader& r, const TagShape& tag, Kind Record::*kind, Record& record) {
  // For {"kind":"drawn","table":[0,1]} the callback gets name 9, which `kind_named` turns into
  // Kind::Drawn; `fields_of` then yields the `table` row, and that row converts the node kept for
  // the list. Fields of the other alternatives are not touched.
  return json::read_tagged(r, tag, [&](int name, const AsideView& v, const Body& body) {
    // Must come first, because the next line picks the fields by the kind stored in the record.
    record.*kind = kind_named<Kind>(name);
    return json::aside_members(v, body, fields_of(record.*kind), record);
  });
}

// The same for a variant that was itself set aside.
template <class Record, class Kind>
bool aside_variant(const AsideView& v, uint32_t node, const TagShape& tag, Kind Record::*kind, Record& record) {
  // Works on a node instead of the cursor. It serves a port, which is a field of a destination,
  // and a route's target, whose keys are what remains of the route's object.
  return json::aside_tagged(v, node, tag, [&](int name, const Body& body) {
    record.*kind = kind_named<Kind>(name);
    return json::aside_members(v, body, fields_of(record.*kind), record);
  });
}

// The tag's member with the alternative's name from `names`, then the
// alternative's fields, into the object being written.
template <class Record, class Kind>
void write_variant_members(Writer& w, const TagShape& tag, json::Names names, Kind Record::*kind,
                           const Record& record) {
  // The name comes from `names`, not from the tag's own list, as the two differ for Shape:
  // indexing `kShapeNames` with Kind::Square, which is 3, would write "sawDown". The kind is used
  // as an index without a range check, so it must be a real enumerator.
  w.member(tag.key, names[static_cast<size_t>(record.*kind)]);
  // Writes only the fields of the current alternative. A patch thus reads back equal only if its
  // unused fields hold their defaults; a sync rate with `hz` set to 3 would come back with 1.
  json::write_members(w, fields_of(record.*kind), record);
}

template <class Record, class Kind>
void write_variant(Writer& w, const TagShape& tag, json::Names names, Kind Record::*kind, const Record& record) {
  // Adds the braces around the members. A route skips this function and calls
  // `write_variant_members` itself, since its target shares the route's object.
  w.begin_object();
  write_variant_members(w, tag, names, kind, record);
  w.end_object();
}

// ---------------------------------------------------------------- plain values

template <class E>
bool read_enum(Reader& r, json::Names names, E& out) {
  // The name's position goes into a local first, so `out` keeps its old value when reading fails.
  int index = 0;
  if (!json::read_plain_enum(r, names, index)) return false;
  out = static_cast<E>(index);
  return true;
}

template <class E>
bool aside_enum(const AsideView& v, uint32_t node, json::Names names, E& out) {
  // The same for a node; Motion and Param come this way, as they occur only inside variants.
  int index = 0;
  if (!json::aside_plain_enum(v, node, names, index)) return false;
  out = static_cast<E>(index);
  return true;
}

template <class E>
void write_enum(Writer& w, json::Names names, E value) {
  // `value` must be one of the enumerators, since it indexes the list unchecked.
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
// Every float of a patch is written through this overload, including list entries and the two
// volts, so the text form of a float is decided in one place.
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

bool read_value(Reader& r, Shape& shape) { return read_variant(r, kShapeTag, &Shape::kind, shape); }
bool read_value(Reader& r, Rate& rate) { return read_variant(r, kRateTag, &Rate::mode, rate); }
// The port of a Cv or Gate destination is a variant inside a variant: `fields_of` picks the `port`
// row, whose reader calls `aside_variant` on the nested node.
bool read_value(Reader& r, Dest& dest) { return read_variant(r, kDestTag, &Dest::kind, dest); }
bool read_value(Reader& r, Signal& signal) { return read_variant(r, kSignalTag, &Signal::kind, signal); }
// A port is always held aside (it stands inside a destination), so its tag
// may also be the number 0 or 1.
bool aside_value(const AsideView& v, uint32_t node, Port& port) {
  return aside_variant(v, node, kPortTag, &Port::type, port);
}

// A shape is written with the name of its kind (a saw as "saw").
void write_value(Writer& w, const Shape& shape) { write_variant(w, kShapeTag, kShapeKindNames, &Shape::kind, shape); }
// Here and in the writers below, the names are the same list the tag reads with, so each name
// written reads back as the same alternative.
void write_value(Writer& w, const Rate& rate) { write_variant(w, kRateTag, kRateNames, &Rate::mode, rate); }
void write_value(Writer& w, const Port& port) { write_variant(w, kPortTag, kPortNames, &Port::type, port); }
void write_value(Writer& w, const Dest& dest) { write_variant(w, kDestTag, kDestNames, &Dest::kind, dest); }
void write_value(Writer& w, const Signal& signal) {
  write_variant(w, kSignalTag, kSignalNames, &Signal::kind, signal);
}

// ---------------------------------------------------------------- records

bool read_value(Reader& r, Source& s) { return json::read_members(r, kSource, s); }
// The reader and the writer of a record share one table, so a key changed there changes in both
// directions at once.
bool read_value(Reader& r, Output& o) { return json::read_members(r, kOutput, o); }
bool read_value(Reader& r, Quantize& q) { return json::read_members(r, kQuantize, q); }
bool read_value(Reader& r, Tuning& tuning) { return json::read_members(r, kTuning, tuning); }

void write_value(Writer& w, const Source& s) { json::write_record(w, kSource, s); }
void write_value(Writer& w, const Output& o) { json::write_record(w, kOutput, o); }
void write_value(Writer& w, const Quantize& q) { json::write_record(w, kQuantize, q); }
void write_value(Writer& w, const Tuning& tuning) { json::write_record(w, kTuning, tuning); }

// A route: its own keys, then the target read from the other keys.
bool read_value(Reader& r, Route& route) {
  // A key known to `kRoute` is read at once by the row with that number; the others are kept and
  // then read as the target. In {"from":0,"amount":1,"to":"output","index":3}, `from` and `amount`
  // go to the rows, while `to` and `index` make the target. The shape and the rows must come from
  // the same table, or `field` would select the wrong row.
  return json::read_record_with_rest(
      r, kRoute.shape(), [&](int field) { return kRoute.rows[field].read(r, route); },
      [&](const AsideView& v, uint32_t kept) { return aside_variant(v, kept, kTargetTag, &Target::to, route.target); });
}

// A route: its own keys, then the target's.
void write_value(Writer& w, const Route& route) {
  // One flat object holds both parts, so the route's members and the target's are written between
  // a single pair of braces. With an output target the keys are from, tap, amount, to and index.
  w.begin_object();
  json::write_members(w, kRoute, route);
  write_variant_members(w, kTargetTag, kTargetNames, &Target::to, route.target);
  w.end_object();
}

}  // namespace

// Fills a local patch that is returned only on success, so a caller never sees one that is half
// read.
Result<Patch> Patch::from_json(std::string_view text) {
  Reader reader(text);
  Patch patch;
  // `finish` runs only after the members were read, so a failure inside the patch is the one
  // reported. Both failures take their text from the same reader.
  if (!json::read_members(reader, kPatch, patch) || !reader.finish()) return Error{reader.error_text()};
  return patch;
}

std::string Patch::to_json() const {
  Writer w;
  // Uses the table that `from_json` reads with, and through its rows reaches the writers of the
  // nested records.
  json::write_record(w, kPatch, *this);
  return w.take();
}

std::string Port::to_json() const {
  Writer w;
  // The same writer that serves a port inside a destination, so both places give the same text,
  // such as {"type":"expander","header":2,"output":5}.
  write_value(w, *this);
  return w.take();
}

}  // namespace lumerand
