// Patch JSON: reading a patch with every default, message and position of
// the patch format, and writing a patch that reads back as an equal one.
#include <array>
#include <cmath>
#include <string_view>

#include "json/read.hpp"
#include "json/writer.hpp"
#include "settings/patch.hpp"

namespace lumerand {

namespace {

using json::AsideView;
using json::Body;
using json::Field;
using json::Reader;
using json::RecordShape;
using json::TagShape;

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

// ---------------------------------------------------------------- shapes of the records

constexpr Field kPatchFields[] = {{"sources", true}, {"routes", false}, {"outputs", true}, {"tempo", false}};
constexpr RecordShape kPatch{"struct Patch", "struct Patch with 4 elements", kPatchFields};

constexpr Field kSourceFields[] = {{"enabled", false}, {"shape", true},     {"rate", true},    {"phase", false},
                                   {"a", false},       {"b", false},        {"spread", false}, {"depth", false},
                                   {"offset", false},  {"unipolar", false}, {"smooth", false}, {"rough", false},
                                   {"bits", false}};
constexpr RecordShape kSource{"struct Source", "struct Source with 13 elements", kSourceFields};

constexpr Field kRouteFields[] = {{"from", true}, {"tap", false}, {"amount", true}};
constexpr RecordShape kRoute{"struct Route", "", kRouteFields};

constexpr Field kOutputFields[] = {{"enabled", false},  {"channel", false}, {"cc", true},         {"fine", false},
                                   {"message", false},  {"bipolar", false}, {"offset", false},   {"dest", false},
                                   {"signal", false},   {"volts", false},   {"threshold", false}, {"gateVolts", false},
                                   {"quantize", false}, {"hold", false}};
constexpr RecordShape kOutput{"struct Output", "struct Output with 14 elements", kOutputFields};

constexpr Field kQuantizeFields[] = {{"scale", true}, {"root", false}, {"tuning", false}};
constexpr RecordShape kQuantize{"struct Quantize", "struct Quantize with 3 elements", kQuantizeFields};

constexpr Field kTuningFields[] = {{"name", false}, {"cents", true}};
constexpr RecordShape kTuning{"struct Tuning", "struct Tuning with 2 elements", kTuningFields};

constexpr TagShape kShapeTag{"kind", kShapeNames, "internally tagged enum Shape"};
constexpr TagShape kRateTag{"mode", kRateNames, "internally tagged enum Rate"};
constexpr TagShape kDestTag{"kind", kDestNames, "internally tagged enum Dest"};
constexpr TagShape kSignalTag{"kind", kSignalNames, "internally tagged enum Signal"};
constexpr TagShape kPortTag{"type", kPortNames, "internally tagged enum Port"};
constexpr TagShape kTargetTag{"to", kTargetNames, "internally tagged enum Target"};

// The fields of the variants that have some.
constexpr RecordShape kUnitVariant{"", "", {}};
constexpr Field kTableField[] = {{"table", true}};
constexpr Field kMotionField[] = {{"motion", false}};
constexpr Field kChannelField[] = {{"channel", false}};
constexpr Field kHzField[] = {{"hz", true}};
constexpr Field kBeatsField[] = {{"beats", true}};
constexpr Field kPortField[] = {{"port", true}};
constexpr Field kPpqnField[] = {{"ppqn", true}};
constexpr Field kIndexField[] = {{"index", true}};
constexpr Field kExpanderFields[] = {{"header", true}, {"output", true}};
constexpr Field kSourceTargetFields[] = {{"index", true}, {"param", true}};

constexpr RecordShape kDrawn{"struct variant Shape::Drawn", "struct variant Shape::Drawn with 1 element", kTableField};
constexpr RecordShape kField{"struct variant Shape::Field", "struct variant Shape::Field with 1 element", kMotionField};
constexpr RecordShape kCvIn{"struct variant Shape::CvIn", "struct variant Shape::CvIn with 1 element", kChannelField};
constexpr RecordShape kFree{"struct variant Rate::Free", "struct variant Rate::Free with 1 element", kHzField};
constexpr RecordShape kSync{"struct variant Rate::Sync", "struct variant Rate::Sync with 1 element", kBeatsField};
constexpr RecordShape kCv{"struct variant Dest::Cv", "struct variant Dest::Cv with 1 element", kPortField};
constexpr RecordShape kGate{"struct variant Dest::Gate", "struct variant Dest::Gate with 1 element", kPortField};
constexpr RecordShape kClock{"struct variant Signal::Clock", "struct variant Signal::Clock with 1 element",
                             kPpqnField};
constexpr RecordShape kChannelPort{"struct variant Port::Channel", "struct variant Port::Channel with 1 element",
                                   kIndexField};
constexpr RecordShape kExpanderPort{"struct variant Port::Expander",
                                    "struct variant Port::Expander with 2 elements", kExpanderFields};
constexpr RecordShape kSourceTarget{"struct variant Target::Source",
                                    "struct variant Target::Source with 2 elements", kSourceTargetFields};
constexpr RecordShape kOutputTarget{"struct variant Target::Output",
                                    "struct variant Target::Output with 1 element", kIndexField};

// ---------------------------------------------------------------- variants

bool read_shape(Reader& r, Shape& shape) {
  return json::read_tagged(r, kShapeTag, [&](int name, const AsideView& v, const Body& body) {
    shape.kind = kShapeOfName[name];
    switch (shape.kind) {
      case Shape::Kind::Drawn:
        return json::aside_fields(v, body, kDrawn,
                                  [&](int, uint32_t node) { return json::aside_f32_list(v, node, shape.table); });
      case Shape::Kind::Field:
        return json::aside_fields(v, body, kField, [&](int, uint32_t node) {
          int motion = 0;
          if (!json::aside_plain_enum(v, node, kMotionNames, motion)) return false;
          shape.motion = static_cast<Motion>(motion);
          return true;
        });
      case Shape::Kind::CvIn:
        return json::aside_fields(v, body, kCvIn,
                                  [&](int, uint32_t node) { return json::aside_uint(v, node, shape.channel, "u8"); });
      default:
        return json::aside_fields(v, body, kUnitVariant, [](int, uint32_t) { return true; });
    }
  });
}

bool read_rate(Reader& r, Rate& rate) {
  return json::read_tagged(r, kRateTag, [&](int name, const AsideView& v, const Body& body) {
    rate.mode = static_cast<Rate::Mode>(name);
    if (rate.mode == Rate::Mode::Free) {
      return json::aside_fields(v, body, kFree, [&](int, uint32_t node) { return json::aside_f32(v, node, rate.hz); });
    }
    return json::aside_fields(v, body, kSync, [&](int, uint32_t node) { return json::aside_f32(v, node, rate.beats); });
  });
}

// A port is always held aside (it stands inside a destination), so its tag
// may also be the number 0 or 1.
bool aside_port(const AsideView& v, uint32_t node, Port& port) {
  return json::aside_tagged(v, node, kPortTag, [&](int name, const Body& body) {
    port.type = static_cast<Port::Type>(name);
    if (port.type == Port::Type::Channel) {
      return json::aside_fields(v, body, kChannelPort,
                                [&](int, uint32_t value) { return json::aside_uint(v, value, port.index, "u8"); });
    }
    return json::aside_fields(v, body, kExpanderPort, [&](int field, uint32_t value) {
      return json::aside_uint(v, value, field == 0 ? port.header : port.output, "u8");
    });
  });
}

bool read_dest(Reader& r, Dest& dest) {
  return json::read_tagged(r, kDestTag, [&](int name, const AsideView& v, const Body& body) {
    dest.kind = static_cast<Dest::Kind>(name);
    switch (dest.kind) {
      case Dest::Kind::Cv:
        return json::aside_fields(v, body, kCv, [&](int, uint32_t node) { return aside_port(v, node, dest.port); });
      case Dest::Kind::Gate:
        return json::aside_fields(v, body, kGate, [&](int, uint32_t node) { return aside_port(v, node, dest.port); });
      default:
        return json::aside_fields(v, body, kUnitVariant, [](int, uint32_t) { return true; });
    }
  });
}

bool read_signal(Reader& r, Signal& signal) {
  return json::read_tagged(r, kSignalTag, [&](int name, const AsideView& v, const Body& body) {
    signal.kind = static_cast<Signal::Kind>(name);
    if (signal.kind == Signal::Kind::Clock) {
      return json::aside_fields(v, body, kClock,
                                [&](int, uint32_t node) { return json::aside_f32(v, node, signal.ppqn); });
    }
    return json::aside_fields(v, body, kUnitVariant, [](int, uint32_t) { return true; });
  });
}

// ---------------------------------------------------------------- records

template <class E>
bool read_enum(Reader& r, json::Names names, E& out) {
  int index = 0;
  if (!json::read_plain_enum(r, names, index)) return false;
  out = static_cast<E>(index);
  return true;
}

bool read_f32_list(Reader& r, std::vector<float>& out) {
  return json::read_list(r, out, [&](float& value) { return json::read_f32(r, value); });
}

bool read_source(Reader& r, Source& s) {
  return json::read_record(r, kSource, [&](int field) {
    switch (field) {
      case 0: return json::read_bool(r, s.enabled);
      case 1: return read_shape(r, s.shape);
      case 2: return read_rate(r, s.rate);
      case 3: return json::read_f32(r, s.phase);
      case 4: return json::read_f32(r, s.a);
      case 5: return json::read_f32(r, s.b);
      case 6: return json::read_f32(r, s.spread);
      case 7: return json::read_f32(r, s.depth);
      case 8: return json::read_f32(r, s.offset);
      case 9: return json::read_bool(r, s.unipolar);
      case 10: return json::read_f32(r, s.smooth);
      case 11: return json::read_f32(r, s.rough);
      default: return json::read_uint(r, s.bits, "u8");
    }
  });
}

// A route: its own keys, then the target read from the other keys.
bool read_route(Reader& r, Route& route) {
  return json::read_record_with_rest(
      r, kRoute,
      [&](int field) {
        switch (field) {
          case 0: return json::read_uint(r, route.from, "u64");
          case 1: return json::read_uint(r, route.tap, "u64");
          default: return json::read_f32(r, route.amount);
        }
      },
      [&](const AsideView& v, uint32_t kept) {
        Target& target = route.target;
        return json::aside_tagged(v, kept, kTargetTag, [&](int name, const Body& body) {
          target.to = static_cast<Target::To>(name);
          if (target.to == Target::To::Output) {
            return json::aside_fields(v, body, kOutputTarget,
                                      [&](int, uint32_t node) { return json::aside_uint(v, node, target.index, "u64"); });
          }
          return json::aside_fields(v, body, kSourceTarget, [&](int field, uint32_t node) {
            if (field == 0) return json::aside_uint(v, node, target.index, "u64");
            int param = 0;
            if (!json::aside_plain_enum(v, node, kParamNames, param)) return false;
            target.param = static_cast<Param>(param);
            return true;
          });
        });
      });
}

bool read_tuning(Reader& r, Tuning& tuning) {
  return json::read_record(r, kTuning, [&](int field) {
    if (field == 0) return json::read_string(r, tuning.name);
    return read_f32_list(r, tuning.cents);
  });
}

bool read_quantize(Reader& r, Quantize& q) {
  return json::read_record(r, kQuantize, [&](int field) {
    switch (field) {
      case 0: return read_enum(r, kScaleNames, q.scale);
      case 1: return json::read_uint(r, q.root, "u8");
      default: return json::read_optional(r, q.tuning, [&](Tuning& t) { return read_tuning(r, t); });
    }
  });
}

bool read_output(Reader& r, Output& o) {
  return json::read_record(r, kOutput, [&](int field) {
    switch (field) {
      case 0: return json::read_bool(r, o.enabled);
      case 1: return json::read_uint(r, o.channel, "u8");
      case 2: return json::read_uint(r, o.cc, "u8");
      case 3: return json::read_bool(r, o.fine);
      case 4: return read_enum(r, kMessageNames, o.message);
      case 5: return json::read_bool(r, o.bipolar);
      case 6: return json::read_f32(r, o.offset);
      case 7: return read_dest(r, o.dest);
      case 8: return read_signal(r, o.signal);
      case 9:
        return json::read_fixed_array(r, o.volts, "an array of length 2",
                                      [&](float& value) { return json::read_f32(r, value); });
      case 10: return json::read_f32(r, o.threshold);
      case 11: return json::read_f32(r, o.gate_volts);
      case 12: return json::read_optional(r, o.quantize, [&](Quantize& q) { return read_quantize(r, q); });
      default: return json::read_optional(r, o.hold, [&](float& hold) { return json::read_f32(r, hold); });
    }
  });
}

bool read_patch(Reader& r, Patch& p) {
  return json::read_record(r, kPatch, [&](int field) {
    switch (field) {
      case 0: return json::read_list(r, p.sources, [&](Source& s) { return read_source(r, s); });
      case 1: return json::read_list(r, p.routes, [&](Route& route) { return read_route(r, route); });
      case 2: return json::read_list(r, p.outputs, [&](Output& o) { return read_output(r, o); });
      default: return json::read_f32(r, p.tempo);
    }
  });
}

// ---------------------------------------------------------------- writing
// Each record from the reader's table, field by field in the same order.

void write_f32(json::Writer& w, float value) { json::write_stored_f32(w, value); }

void write_f32_list(json::Writer& w, const std::vector<float>& values) {
  w.begin_array();
  for (const float value : values) write_f32(w, value);
  w.end_array();
}

template <class E>
void write_enum(json::Writer& w, json::Names names, E value) {
  w.string(names[static_cast<size_t>(value)]);
}

void write_shape(json::Writer& w, const Shape& shape) {
  w.begin_object();
  w.member(kShapeTag.key, kShapeKindNames[static_cast<size_t>(shape.kind)]);
  switch (shape.kind) {
    case Shape::Kind::Drawn: w.fields(kDrawn.fields, [&](int) { write_f32_list(w, shape.table); }); break;
    case Shape::Kind::Field: w.fields(kField.fields, [&](int) { write_enum(w, kMotionNames, shape.motion); }); break;
    case Shape::Kind::CvIn: w.fields(kCvIn.fields, [&](int) { w.number(shape.channel); }); break;
    default: break;
  }
  w.end_object();
}

void write_rate(json::Writer& w, const Rate& rate) {
  w.begin_object();
  w.member(kRateTag.key, kRateNames[static_cast<size_t>(rate.mode)]);
  if (rate.mode == Rate::Mode::Free) {
    w.fields(kFree.fields, [&](int) { write_f32(w, rate.hz); });
  } else {
    w.fields(kSync.fields, [&](int) { write_f32(w, rate.beats); });
  }
  w.end_object();
}

void write_dest(json::Writer& w, const Dest& dest) {
  w.begin_object();
  w.member(kDestTag.key, kDestNames[static_cast<size_t>(dest.kind)]);
  switch (dest.kind) {
    case Dest::Kind::Cv: w.fields(kCv.fields, [&](int) { w.raw(dest.port.to_json()); }); break;
    case Dest::Kind::Gate: w.fields(kGate.fields, [&](int) { w.raw(dest.port.to_json()); }); break;
    default: break;
  }
  w.end_object();
}

void write_signal(json::Writer& w, const Signal& signal) {
  w.begin_object();
  w.member(kSignalTag.key, kSignalNames[static_cast<size_t>(signal.kind)]);
  if (signal.kind == Signal::Kind::Clock) w.fields(kClock.fields, [&](int) { write_f32(w, signal.ppqn); });
  w.end_object();
}

void write_source(json::Writer& w, const Source& s) {
  w.record(kSource, [&](int field) {
    switch (field) {
      case 0: return w.boolean(s.enabled);
      case 1: return write_shape(w, s.shape);
      case 2: return write_rate(w, s.rate);
      case 3: return write_f32(w, s.phase);
      case 4: return write_f32(w, s.a);
      case 5: return write_f32(w, s.b);
      case 6: return write_f32(w, s.spread);
      case 7: return write_f32(w, s.depth);
      case 8: return write_f32(w, s.offset);
      case 9: return w.boolean(s.unipolar);
      case 10: return write_f32(w, s.smooth);
      case 11: return write_f32(w, s.rough);
      default: return w.number(s.bits);
    }
  });
}

// A route: its own keys, then the target's.
void write_route(json::Writer& w, const Route& route) {
  w.begin_object();
  w.fields(kRoute.fields, [&](int field) {
    switch (field) {
      case 0: return w.number(route.from);
      case 1: return w.number(route.tap);
      default: return write_f32(w, route.amount);
    }
  });
  const Target& target = route.target;
  w.member(kTargetTag.key, kTargetNames[static_cast<size_t>(target.to)]);
  if (target.to == Target::To::Output) {
    w.fields(kOutputTarget.fields, [&](int) { w.number(target.index); });
  } else {
    w.fields(kSourceTarget.fields, [&](int field) {
      if (field == 0) return w.number(target.index);
      write_enum(w, kParamNames, target.param);
    });
  }
  w.end_object();
}

void write_tuning(json::Writer& w, const Tuning& tuning) {
  w.record(kTuning, [&](int field) {
    if (field == 0) return w.string(tuning.name);
    write_f32_list(w, tuning.cents);
  });
}

void write_quantize(json::Writer& w, const Quantize& q) {
  w.record(kQuantize, [&](int field) {
    switch (field) {
      case 0: return write_enum(w, kScaleNames, q.scale);
      case 1: return w.number(q.root);
      default: return w.value_or_null(q.tuning, [&](const Tuning& t) { write_tuning(w, t); });
    }
  });
}

void write_output(json::Writer& w, const Output& o) {
  w.record(kOutput, [&](int field) {
    switch (field) {
      case 0: return w.boolean(o.enabled);
      case 1: return w.number(o.channel);
      case 2: return w.number(o.cc);
      case 3: return w.boolean(o.fine);
      case 4: return write_enum(w, kMessageNames, o.message);
      case 5: return w.boolean(o.bipolar);
      case 6: return write_f32(w, o.offset);
      case 7: return write_dest(w, o.dest);
      case 8: return write_signal(w, o.signal);
      case 9:
        w.begin_array();
        for (const float value : o.volts) write_f32(w, value);
        return w.end_array();
      case 10: return write_f32(w, o.threshold);
      case 11: return write_f32(w, o.gate_volts);
      case 12: return w.value_or_null(o.quantize, [&](const Quantize& q) { write_quantize(w, q); });
      default: return w.value_or_null(o.hold, [&](float hold) { write_f32(w, hold); });
    }
  });
}

template <class T, class Element>
void write_list(json::Writer& w, const std::vector<T>& list, Element&& element) {
  w.begin_array();
  for (const T& entry : list) element(entry);
  w.end_array();
}

void write_patch(json::Writer& w, const Patch& p) {
  w.record(kPatch, [&](int field) {
    switch (field) {
      case 0: return write_list(w, p.sources, [&](const Source& s) { write_source(w, s); });
      case 1: return write_list(w, p.routes, [&](const Route& route) { write_route(w, route); });
      case 2: return write_list(w, p.outputs, [&](const Output& o) { write_output(w, o); });
      default: return write_f32(w, p.tempo);
    }
  });
}

}  // namespace

Result<Patch> Patch::from_json(std::string_view text) {
  Reader reader(text);
  Patch patch;
  if (!read_patch(reader, patch) || !reader.finish()) return Error{reader.error_text()};
  return patch;
}

std::string Patch::to_json() const {
  json::Writer w;
  write_patch(w, *this);
  return w.take();
}

}  // namespace lumerand
