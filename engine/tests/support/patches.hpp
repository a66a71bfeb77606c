// Patch builders for the engine tests and benchmarks: short ways to write a
// source, an output and a route, and the busy patches that exercise every
// path of a step at once.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "settings/patch.hpp"

namespace lumerand::test {

inline Port channel_port(uint8_t index) {
  Port port;
  port.type = Port::Type::Channel;
  port.index = index;
  return port;
}

inline Port expander_port(uint8_t header, uint8_t output) {
  Port port;
  port.type = Port::Type::Expander;
  port.header = header;
  port.output = output;
  return port;
}

inline Source source(Shape::Kind kind, float hz = 1.0f) {
  Source s;
  s.shape.kind = kind;
  s.rate.mode = Rate::Mode::Free;
  s.rate.hz = hz;
  return s;
}

inline Source synced(Shape::Kind kind, float beats) {
  Source s = source(kind);
  s.rate.mode = Rate::Mode::Sync;
  s.rate.beats = beats;
  return s;
}

inline Source field(Motion motion, float hz = 1.0f) {
  Source s = source(Shape::Kind::Field, hz);
  s.shape.motion = motion;
  const ShapeControls controls = default_controls(s.shape);
  s.a = controls.a;
  s.b = controls.b;
  return s;
}

// A source frozen at tap phase `tp` (rate 0, taps together), for reading a
// shape at one point.
inline Source at_phase(Shape::Kind kind, float tp, float a = 0.5f, float b = 0.0f) {
  Source s = source(kind, 0.0f);
  s.phase = tp;
  s.spread = 0;
  s.a = a;
  s.b = b;
  return s;
}

// A source whose four taps are the constant `value` (depth 0, offset value).
inline Source constant(float value) {
  Source s = source(Shape::Kind::Sine, 0.0f);
  s.depth = 0;
  s.offset = value;
  return s;
}

inline Output cc_output(uint8_t cc, uint8_t channel = 0) {
  Output o;
  o.cc = cc;
  o.channel = channel;
  return o;
}

inline Output note_output(float lo, float hi, uint8_t channel = 0) {
  Output o;
  o.dest.kind = Dest::Kind::MidiNote;
  o.volts = {lo, hi};
  o.channel = channel;
  return o;
}

inline Output signal_output(Signal::Kind kind, float ppqn = 1.0f) {
  Output o;
  o.signal.kind = kind;
  o.signal.ppqn = ppqn;
  o.dest.kind = Dest::Kind::Cv;
  return o;
}

inline Route to_output(uint64_t from, uint64_t tap, uint64_t output, float amount = 1.0f) {
  Route r;
  r.from = from;
  r.tap = tap;
  r.amount = amount;
  r.target.to = Target::To::Output;
  r.target.index = output;
  return r;
}

inline Route to_source(uint64_t from, uint64_t tap, uint64_t target, Param param, float amount = 1.0f) {
  Route r;
  r.from = from;
  r.tap = tap;
  r.amount = amount;
  r.target.to = Target::To::Source;
  r.target.index = target;
  r.target.param = param;
  return r;
}

inline Patch patch_of(std::vector<Source> sources, std::vector<Output> outputs = {},
                      std::vector<Route> routes = {}, float tempo = 120.0f) {
  Patch p;
  p.sources = std::move(sources);
  p.outputs = std::move(outputs);
  p.routes = std::move(routes);
  p.tempo = tempo;
  return p;
}

// A 128-degree Scala tuning (an equal division of the octave in 128 steps).
inline Quantize tuning_128() {
  Quantize q;
  q.scale = Scale::Scala;
  q.root = 3;
  Tuning t;
  t.name = "128-EDO";
  for (int k = 1; k <= 128; ++k) t.cents.push_back(static_cast<float>(k) * 1200.0f / 128.0f);
  q.tuning = std::move(t);
  return q;
}

// 16 enabled sources of the periodic and random shapes with rough, smoothing
// and bits; 64 enabled outputs mixing 7- and 14-bit CC, bend, pressure and
// quantized note outputs with holds; 256 routes between them.
inline Patch busy_patch() {
  using K = Shape::Kind;
  static constexpr K kShapes[8] = {K::Sine, K::Triangle, K::Saw, K::Square,
                                   K::SampleHold, K::SmoothRandom, K::Morph, K::Drawn};
  Patch p;
  for (int i = 0; i < 16; ++i) {
    Source s = i % 3 == 0 ? synced(kShapes[i % 8], 0.5f + 0.25f * static_cast<float>(i % 4))
                          : source(kShapes[i % 8], 0.3f + 0.7f * static_cast<float>(i));
    s.a = 0.2f + 0.04f * static_cast<float>(i);
    s.b = 0.05f * static_cast<float>(i);
    s.spread = 0.6f;
    s.rough = i % 2 == 0 ? 0.3f : 0.0f;
    s.smooth = i % 4 == 1 ? 0.05f : 0.0f;
    s.bits = static_cast<uint8_t>(i % 5 == 2 ? 6 : 0);
    s.unipolar = i % 6 == 5;
    if (s.shape.kind == K::Drawn) s.shape.table = {-1.0f, 0.5f, 0.2f, 1.0f, -0.3f, 0.0f, 0.8f};
    p.sources.push_back(std::move(s));
  }
  for (int j = 0; j < 64; ++j) {
    Output o = cc_output(static_cast<uint8_t>(j % 32), static_cast<uint8_t>(j % 16));
    switch (j % 6) {
      case 0:
        break;  // 7-bit CC
      case 1:
        o.fine = true;  // 14-bit CC
        break;
      case 2:
        o.message = Message::Bend;
        break;
      case 3:
        o.message = Message::Pressure;
        break;
      case 4:
        o = note_output(-2.0f, 3.0f, static_cast<uint8_t>(j % 16));
        o.quantize = tuning_128();
        o.hold = 0.25f;
        break;
      case 5:
        o = note_output(-1.0f, 2.0f, static_cast<uint8_t>(j % 16));
        o.quantize = Quantize{Scale::Minor, 2, std::nullopt};
        break;
    }
    p.outputs.push_back(std::move(o));
  }
  for (int r = 0; r < 256; ++r) {
    const auto from = static_cast<uint64_t>(r % 16);
    const auto tap = static_cast<uint64_t>(r % 4);
    if (r % 4 == 3) {
      p.routes.push_back(to_source(from, tap, static_cast<uint64_t>((r * 7) % 16),
                                   static_cast<Param>(r % kParamCount), 0.05f));
    } else {
      p.routes.push_back(to_output(from, tap, static_cast<uint64_t>((r * 5) % 64), 0.4f));
    }
  }
  p.tempo = 133;
  return p;
}

// 16 sources with generators: every noise-field motion, the hex fields,
// cells, pendulum, Lorenz and wander, routed to 16 CC outputs.
inline Patch chaos_patch() {
  Patch p;
  for (int i = 0; i < 16; ++i) {
    Source s;
    switch (i % 9) {
      case 6:
        s = source(Shape::Kind::Pendulum, 0.8f);
        break;
      case 7:
        s = source(Shape::Kind::Lorenz, 0.6f);
        break;
      case 8:
        s = source(Shape::Kind::Wander, 1.3f);
        break;
      default:
        s = field(static_cast<Motion>(i % 9), 0.5f + 0.3f * static_cast<float>(i));
        break;
    }
    s.rough = i % 3 == 0 ? 0.2f : 0.0f;
    s.smooth = i % 4 == 2 ? 0.02f : 0.0f;
    p.sources.push_back(std::move(s));
    p.outputs.push_back(cc_output(static_cast<uint8_t>(20 + i)));
    p.routes.push_back(to_output(static_cast<uint64_t>(i), static_cast<uint64_t>(i % 4),
                                 static_cast<uint64_t>(i)));
  }
  return p;
}

}  // namespace lumerand::test
