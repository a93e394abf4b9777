/*
 * Adds cells and their particles into a plane of doubles, then turns each pixel into a 16-bit
 * sample with an offset, a gradient and noise. One generator, started from the seed, supplies
 * every random number in sequence: each cell followed by its particles, then the noise pixel by
 * pixel. Adding, removing or reordering a draw therefore changes what is drawn after it.
 */
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "qvBasic.h"

/// \brief A synthetic Red channel for tests and benchmarks: cells with soft
/// bodies, small bright elongated particles near their edges pointing
/// outwards, an illumination gradient and camera noise. Integer arithmetic
/// and + - * / sqrt on doubles only, so a seed gives the same samples on
/// every machine.
namespace synthetic {

// Steps a 64-bit counter by an odd constant and scrambles it, so any seed works, zero included.
class tRandom {
public:
  explicit tRandom(std::uint64_t Seed) : State(Seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  /// In [Low, High].
  std::int64_t Integer(std::int64_t Low, std::int64_t High) {
    // Needs Low <= High. The + 1 makes High reachable: Integer(25, 45) takes the remainder by 21
    // and adds 25.
    return Low + static_cast<std::int64_t>(Next() % static_cast<std::uint64_t>(High - Low + 1));
  }
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  double Uniform(double Low, double High) { return Low + (High - Low) * Uniform(); }

private:
  std::uint64_t State;
};

inline tUInt16s MakeRedChannel(std::int32_t Width, std::int32_t Height, std::uint64_t Seed) {
  const std::int64_t w = Width, h = Height;
  std::vector<double> plane(static_cast<std::size_t>(w * h), 0.0);
  tRandom rng(Seed);
  auto add = [&](std::int64_t x, std::int64_t y, double v) {
    if (x >= 0 && y >= 0 && x < w && y < h)
      plane[static_cast<std::size_t>(y * w + x)] += v;
  };

  // One cell per 32400 pixels, rounded down but at least one: 512 x 512 gives 8.
  const std::int64_t cells = Max<std::int64_t>(1, w * h / (180 * 180));
  for (std::int64_t c = 0; c < cells; ++c) {
    const double cx = rng.Uniform(0, static_cast<double>(w)), cy = rng.Uniform(0, static_cast<double>(h));
    const double radius = rng.Uniform(45, 85);
    const double body = rng.Uniform(250, 500);
    const auto r = static_cast<std::int64_t>(radius) + 1;
    for (std::int64_t y = static_cast<std::int64_t>(cy) - r; y <= static_cast<std::int64_t>(cy) + r; ++y)
      for (std::int64_t x = static_cast<std::int64_t>(cx) - r; x <= static_cast<std::int64_t>(cx) + r; ++x) {
        const double dx = x - cx, dy = y - cy;
        const double d2 = dx * dx + dy * dy;
        if (d2 < radius * radius)
          add(x, y, body * (1.0 - d2 / (radius * radius)));
      }
    const std::int64_t particles = rng.Integer(25, 45);
    for (std::int64_t p = 0; p < particles; ++p) {
      double ux = 0, uy = 0, r2 = 0;
      // Rejecting points outside the unit disc makes all directions equally likely; rejecting
      // those near its centre avoids dividing by a tiny norm.
      do {
        ux = rng.Uniform(-1, 1);
        uy = rng.Uniform(-1, 1);
        r2 = ux * ux + uy * uy;
      } while (r2 < 0.01 || r2 > 1.0);
      const double norm = std::sqrt(r2);
      ux /= norm;
      uy /= norm;
      const double distance = radius * rng.Uniform(0.55, 0.95);
      const double px = cx + ux * distance, py = cy + uy * distance;
      const double a = rng.Uniform(1.5, 5.0), b = rng.Uniform(0.7, 1.6);
      const double peak = rng.Uniform(500, 2500);
      const auto reach = static_cast<std::int64_t>(a) + 2;
      for (std::int64_t y = static_cast<std::int64_t>(py) - reach; y <= static_cast<std::int64_t>(py) + reach; ++y)
        for (std::int64_t x = static_cast<std::int64_t>(px) - reach; x <= static_cast<std::int64_t>(px) + reach; ++x) {
          const double dx = x - px, dy = y - py;
          // Turns the offset into the particle's own axes, a pointing outwards and b across. (ux,
          // uy) has unit length, so distances stay in pixels.
          const double along = dx * ux + dy * uy, across = dy * ux - dx * uy;
          const double q = along * along / (a * a) + across * across / (b * b);
          if (q < 1.0)
            add(x, y, peak * (1.0 - q));
        }
    }
  }

  tUInt16s samples(plane.size());
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * w + x);
      // Offset and a gentle illumination gradient, then noise whose spread
      // grows with the signal.
      const double signal = 200.0 + 150.0 * static_cast<double>(x) / static_cast<double>(w) +
                            80.0 * static_cast<double>(y) / static_cast<double>(h) + plane[i];
      // The four uniforms below less their mean of 2 stay within twice the spread: a signal of 400
      // has spread 16 and moves by at most 32.
      const double spread = 6.0 + std::sqrt(signal) * 0.5;
      double noise = 0;
      for (int k = 0; k < 4; ++k)
        noise += rng.Uniform();
      noise = (noise - 2.0) * spread;
      // Overlapping shapes add up and may pass 65535, and converting an out-of-range double is
      // undefined, so the clamp must come before the cast.
      const double v = std::clamp(signal + noise, 0.0, 65535.0);
      samples[i] = static_cast<std::uint16_t>(v);
    }
  return samples;
}

} // namespace synthetic
