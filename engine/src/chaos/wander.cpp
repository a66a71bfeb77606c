// The wander walk.
#include "chaos/wander.hpp"

#include <cmath>

#include "dsp/numbers.hpp"

namespace lumerand {
namespace {

// One walk step of v with draw u: a random step, decay towards 0, a soft push
// back from the edges and a hard limit at ±1.
inline float walk(float v, float u, float step_size, float keep) {
  v = ((2.0f * u - 1.0f) * step_size + v) * keep;
  if (std::fabs(v) > 0.8f) v = 0.9f * v;
  return num::clamp(v, -1.0f, 1.0f);
}

}  // namespace

Wander Wander::make() { return Wander{.common = 0.0f, .period_phase = 0.0f, .walks = {}, .outputs = {}}; }

Taps Wander::step(Xorshift32& rng, float dt, float hz, float a, float b, float spread) {
  period_phase += dt * hz;
  const uint32_t walk_steps = num::take_whole_cycles(period_phase, kMaxWalkStepsPerStep);
  const float step_size = 0.45f * a + 0.05f;
  const float keep = 1.0f - 0.3f * b;
  for (uint32_t s = 0; s < walk_steps; ++s) {
    const float u1 = rng.next_unit();
    const float u2 = rng.next_unit();
    const float u3 = rng.next_unit();
    const float u4 = rng.next_unit();
    const float u5 = rng.next_unit();
    common = walk(common, u1, step_size, keep);
    walks[0] = walk(walks[0], u2, step_size, keep);
    walks[1] = walk(walks[1], u3, step_size, keep);
    walks[2] = walk(walks[2], u4, step_size, keep);
    walks[3] = walk(walks[3], u5, step_size, keep);
  }

  // The taps glide towards a mix of the common walk and their own.
  const float glide = num::one_pole_coefficient(4.0f * std::fmax(hz, 0.05f) * dt);
  for (size_t k = 0; k < 4; ++k) {
    const float target = (1.0f - spread) * common + spread * walks[k];
    outputs[k] = num::crossfade(outputs[k], target, glide);
  }
  return outputs;
}

}  // namespace lumerand
