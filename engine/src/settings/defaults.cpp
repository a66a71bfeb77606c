// The built-in patch and the starting controls of each shape.
#include "settings/patch.hpp"

namespace lumerand {

// Only `kind` decides the pair, except for a Field, where `motion` picks it too. The other fields
// of the shape play no part.
ShapeControls default_controls(const Shape& shape) {
  using K = Shape::Kind;
  switch (shape.kind) {
    case K::Sine:
    case K::Saw:
    case K::Square:
    case K::Drawn:
      return {0.5f, 0.0f};
    case K::Triangle:
      return {0.5f, 0.5f};
    case K::SampleHold:
      return {1.0f, 0.0f};
    case K::SmoothRandom:
      return {1.0f, 1.0f};
    case K::Morph:
      return {0.0f, 0.5f};
    case K::Field:
      switch (shape.motion) {
        case Motion::Drift:
        case Motion::Cells:
          return {0.5f, 0.3f};
        case Motion::Flow:
        case Motion::Spin:
          return {0.5f, 0.0f};
        case Motion::Rain:
          return {0.6f, 0.4f};
        case Motion::Wave:
          return {0.6f, 0.0f};
      }
      // A motion outside the cases above leaves the inner switch and ends at the last return.
      break;
    case K::Pendulum:
    case K::Lorenz:
      return {0.6f, 0.5f};
    case K::CvIn:
      return {0.3f, 0.5f};
    case K::Wander:
      return {0.4f, 0.4f};
  }
  // Reached only when no case matched; the pair equals the one for a sine.
  return {0.5f, 0.0f};
}

// Pairs source i with output i through route i, for i from 0 to 7; outputs 8 to 63 get no route.
// Only the first two sources and the first two outputs start enabled.
Patch Patch::make_default() {
  using K = Shape::Kind;
  static constexpr K kShapes[8] = {K::Sine,         K::Triangle,   K::Saw,   K::Square,
                                   K::SmoothRandom, K::SampleHold, K::Morph, K::Field};
  Patch patch;
  for (int i = 0; i < 8; ++i) {
    Source source;
    source.enabled = i < 2;
    source.shape.kind = kShapes[i];
    source.shape.motion = Motion::Drift;
    source.rate.mode = Rate::Mode::Free;
    // Gives 0.25 Hz for the first source and 2 Hz for the eighth.
    source.rate.hz = static_cast<float>(i + 1) * 0.25f;
    const ShapeControls controls = default_controls(source.shape);
    source.a = controls.a;
    source.b = controls.b;
    patch.sources.push_back(source);

    Route route;
    route.from = static_cast<uint64_t>(i);
    route.tap = 0;
    route.amount = 1;
    route.target.to = Target::To::Output;
    route.target.index = static_cast<uint64_t>(i);
    patch.routes.push_back(route);
  }
  for (int j = 0; j < 64; ++j) {
    Output output;
    output.enabled = j < 2;
    // Controllers 16 to 79, one per output.
    output.cc = static_cast<uint8_t>(16 + j);
    patch.outputs.push_back(output);
  }
  patch.tempo = 120;
  return patch;
}

}  // namespace lumerand
