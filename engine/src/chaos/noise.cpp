// Value noise and the noise-field motions.
#include "chaos/noise.hpp"

#include <cmath>

#include "dsp/numbers.hpp"
#include "chaos/taps.hpp"

namespace lumerand {
namespace {

using num::kTau;

// The value of lattice point (i, j, k), from a 32-bit wrapping hash.
inline float lattice(uint32_t i, uint32_t j, uint32_t k) {
  uint32_t h = (i * 0x8DA6B343u) ^ (j * 0xD8163841u) ^ (k * 0xCB1AB31Fu);
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return static_cast<float>(h & 0xFFFFu) / 32767.5f - 1.0f;
}

inline float fade(float t) { return ((6.0f * t - 15.0f) * t + 10.0f) * (t * t * t); }

inline float lerp(float from, float to, float t) { return from + (to - from) * t; }

// The two octaves of the field at a point, at noise time zf.
struct Octaves {
  float o1;
  float o2;
};

inline Octaves octaves(float px, float py, float zf) {
  return {value_noise(px, py, zf),
          value_noise(2.03f * px + 7.1f, 2.03f * py + 3.7f, 1.7f * zf + 11.3f)};
}

}  // namespace

float value_noise(float x, float y, float z) {
  const float floor_x = std::floor(x), floor_y = std::floor(y), floor_z = std::floor(z);
  // Lattice arithmetic wraps in 32 bits, so ix + 1 at the top of the range is safe.
  const auto ix = static_cast<uint32_t>(num::floor_to_i32(x));
  const auto iy = static_cast<uint32_t>(num::floor_to_i32(y));
  const auto iz = static_cast<uint32_t>(num::floor_to_i32(z));
  const float wx = fade(x - floor_x), wy = fade(y - floor_y), wz = fade(z - floor_z);

  const float x00 = lerp(lattice(ix, iy, iz), lattice(ix + 1, iy, iz), wx);
  const float x10 = lerp(lattice(ix, iy + 1, iz), lattice(ix + 1, iy + 1, iz), wx);
  const float x01 = lerp(lattice(ix, iy, iz + 1), lattice(ix + 1, iy, iz + 1), wx);
  const float x11 = lerp(lattice(ix, iy + 1, iz + 1), lattice(ix + 1, iy + 1, iz + 1), wx);
  const float y0 = lerp(x00, x10, wy);
  const float y1 = lerp(x01, x11, wy);
  return lerp(y0, y1, wz);
}

NoiseField NoiseField::make(uint8_t motion, uint32_t seed) {
  return NoiseField{
      .motion = motion,
      .origin_x = static_cast<float>(seed % 7) * 1.7f + 0.3f,
      .origin_y = static_cast<float>(seed % 5) * 2.3f + 0.6f,
      .offset_x = 0.0f,
      .offset_y = 0.0f,
      .time = 0.0,
  };
}

Taps NoiseField::step(float dt, float hz, float a, float b, float spread,
                                      float phase) {
  const auto& u = tap_directions();
  Taps taps{};

  if (motion == 2) {
    // spin: four points on a circle that turns with the source's phase.
    time += static_cast<double>(dt * (hz * b * 1.5f));
    const auto zf = static_cast<float>(time);
    const float radius = (6.0f * a + 2.0f) / kTau;
    for (int k = 0; k < 4; ++k) {
      const float angle = ((static_cast<float>(k) * spread) * 0.25f + phase) * kTau;
      const Octaves o = octaves(origin_x + radius * std::cos(angle),
                                origin_y + radius * std::sin(angle), zf);
      taps[k] = (o.o1 + 0.5f * o.o2) / 1.2f * 2.2f;
    }
    return taps;
  }

  // drift and flow: a ring of taps of radius r, zoomed by s.
  const float r = 1.6f * spread * spread + 0.01f;
  const float s = 1.5f * a + 0.5f;
  if (motion == 1) {
    // flow: the whole field slides in direction 2πb.
    const float heading = kTau * b;
    offset_x -= std::cos(heading) * hz * dt;
    offset_y -= std::sin(heading) * hz * dt;
    time += static_cast<double>(0.15f * hz * dt);
    if (std::fabs(offset_x) > 10000.0f || std::fabs(offset_y) > 10000.0f) {
      offset_x = 0.0f;
      offset_y = 0.0f;
    }
  } else {
    // drift: through the noise in time, at a speed set by a.
    time += static_cast<double>(dt * (hz * (2.7f * a + 0.3f)));
    if (time > 100000.0) time -= 100000.0;
  }
  const auto zf = static_cast<float>(time);
  for (int k = 0; k < 4; ++k) {
    const float px = (origin_x + r * u[k].x) * s;
    const float py = (origin_y + r * u[k].y) * s;
    if (motion == 1) {
      const Octaves o = octaves(px + offset_x, py + offset_y, zf);
      taps[k] = (o.o1 + 0.5f * o.o2) / 1.2f * 1.5f;
    } else {
      const Octaves o = octaves(px, py, zf);
      taps[k] = (o.o1 + b * o.o2) / (1.0f + 0.4f * b) * 1.5f;
    }
  }
  return taps;
}

}  // namespace lumerand
