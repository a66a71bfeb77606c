// The patch: the whole user setting of the engine (sources, routes, outputs,
// tempo) as plain records with value semantics, read from and written to JSON.
//
// Tagged variants are flat records: a `kind`/`mode`/`to`/`type` tag plus the
// fields of every alternative; the fields that the tag does not use keep their
// defaults, so two equal variants compare equal.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace lumerand {

enum class Motion : uint8_t { Drift, Flow, Spin, Rain, Wave, Cells };

enum class Param : uint8_t { Rate, Depth, Offset, Phase, A, B, Spread, Smooth, Rough };
inline constexpr int kParamCount = 9;

enum class Message : uint8_t { Cc, Bend, Pressure };

enum class Scale : uint8_t {
  Chromatic,
  Major,
  Minor,
  HarmonicMinor,
  Dorian,
  Phrygian,
  Lydian,
  Mixolydian,
  PentatonicMajor,
  PentatonicMinor,
  Blues,
  WholeTone,
  Scala,
};

struct Shape {
  enum class Kind : uint8_t {
    Sine,
    Triangle,
    Saw,
    Square,
    SampleHold,
    SmoothRandom,
    Morph,
    Drawn,
    Field,
    Pendulum,
    Lorenz,
    CvIn,
    Wander,
  };
  Kind kind = Kind::Sine;
  std::vector<float> table;       // Drawn: the drawn curve
  Motion motion = Motion::Drift;  // Field
  uint8_t channel = 0;            // CvIn: the CV input read, 0-based

  bool operator==(const Shape&) const = default;
};

struct Rate {
  enum class Mode : uint8_t { Free, Sync };
  Mode mode = Mode::Free;
  float hz = 1;     // Free: cycles per second
  float beats = 1;  // Sync: length of one cycle in beats

  bool operator==(const Rate&) const = default;
};

struct Source {
  bool enabled = true;
  Shape shape;
  Rate rate;
  float phase = 0;
  float a = 0.5f;
  float b = 0;
  float spread = 1;
  float depth = 1;
  float offset = 0;
  bool unipolar = false;
  float smooth = 0;
  float rough = 0;
  uint8_t bits = 0;

  bool operator==(const Source&) const = default;
};

struct Target {
  enum class To : uint8_t { Source, Output };
  To to = To::Output;
  uint64_t index = 0;
  Param param = Param::Rate;  // Source targets only

  bool operator==(const Target&) const = default;
};

struct Route {
  uint64_t from = 0;
  uint64_t tap = 0;
  float amount = 0;
  Target target;

  bool operator==(const Route&) const = default;
};

struct Port {
  enum class Type : uint8_t { Channel, Expander };
  Type type = Type::Channel;
  uint8_t index = 0;   // Channel: the interface's output channel, 0-based
  uint8_t header = 0;  // Expander: expansion header 1 to 6
  uint8_t output = 0;  // Expander: output 0 to 7 on the header

  // {"type":"channel","index":N} or {"type":"expander","header":H,"output":O}
  std::string to_json() const;

  bool operator==(const Port&) const = default;
};

struct Dest {
  enum class Kind : uint8_t { Midi, MidiNote, Cv, Gate };
  Kind kind = Kind::Midi;
  Port port;  // Cv and Gate

  bool operator==(const Dest&) const = default;
};

struct Signal {
  enum class Kind : uint8_t { Routed, Clock, Run, Reset };
  Kind kind = Kind::Routed;
  float ppqn = 1;  // Clock: pulses per beat

  bool operator==(const Signal&) const = default;
};

struct Tuning {
  std::string name;
  std::vector<float> cents;

  bool operator==(const Tuning&) const = default;
};

struct DegreeList;  // quantize.hpp

struct Quantize {
  Scale scale = Scale::Chromatic;
  uint8_t root = 0;  // semitones above 0 V
  std::optional<Tuning> tuning;

  // Fills `degrees` (emptied first) and returns the period in volts.
  float degrees(DegreeList& degrees) const;

  bool operator==(const Quantize&) const = default;
};

struct Output {
  bool enabled = true;
  uint8_t channel = 0;
  uint8_t cc = 0;
  bool fine = false;
  Message message = Message::Cc;
  bool bipolar = true;
  float offset = 0;
  Dest dest;
  Signal signal;
  std::array<float, 2> volts{-5, 5};
  float threshold = 0.5f;
  float gate_volts = 5;  // JSON key "gateVolts"
  std::optional<Quantize> quantize;
  std::optional<float> hold;  // latch length in beats

  bool operator==(const Output&) const = default;
};

struct Patch {
  std::vector<Source> sources;
  std::vector<Route> routes;
  std::vector<Output> outputs;
  float tempo = 120;

  // Reads patch JSON text: the patch, or one error text ending in
  // " at line L column C".
  static Result<Patch> from_json(std::string_view text);

  // The built-in patch the engine runs until the page sends one.
  static Patch make_default();

  // Compact JSON that from_json reads back as an equal patch.
  std::string to_json() const;

  bool operator==(const Patch&) const = default;
};

// The controls a and b that a new source of the given shape starts with.
struct ShapeControls {
  float a;
  float b;
};
ShapeControls default_controls(const Shape& shape);

}  // namespace lumerand
