#pragma once

// The particle labelling written the plain way, for tests and fuzz targets
// to hold the fast labeller against: a breadth-first flood through the four
// edge neighbours from each first pixel in row-major order, with a queue
// that grows as needed, and the statistics gathered from the label plane
// afterwards. Labels are 32-bit, so any number of particles fits.

#include <cstdint>
#include <vector>

#include "qvMathMorph.h"

namespace fociscope::test {

/// Labels every pixel with Foreground[i] != 0 of a Width x Height plane.
inline void FloodLabel(std::vector<std::uint32_t> &Labels, tParticleObjects &Particles, const std::uint16_t *Foreground,
                       std::int32_t Width, std::int32_t Height) {
  const std::size_t w = static_cast<std::size_t>(Width), h = static_cast<std::size_t>(Height), n = w * h;
  Labels.assign(n, 0);
  std::vector<std::size_t> queue;
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (Foreground[i] == 0 || Labels[i] != 0)
      continue;
    const std::uint32_t label = ++count;
    queue.clear();
    Labels[i] = label;
    queue.push_back(i);
    auto visit = [&](std::size_t k) {
      if (Foreground[k] != 0 && Labels[k] == 0) {
        Labels[k] = label;
        queue.push_back(k);
      }
    };
    for (std::size_t head = 0; head < queue.size(); ++head) {
      const std::size_t k = queue[head], x = k % w, y = k / w;
      if (x > 0)
        visit(k - 1);
      if (x + 1 < w)
        visit(k + 1);
      if (y > 0)
        visit(k - w);
      if (y + 1 < h)
        visit(k + w);
    }
  }
  Particles.assign(count, tParticleObject{});
  for (std::size_t i = 0; i < n; ++i) {
    if (Labels[i] == 0)
      continue;
    tParticleObject &p = Particles[Labels[i] - 1];
    const auto x = static_cast<std::int32_t>(i % w), y = static_cast<std::int32_t>(i / w);
    if (p.PixelCount == 0) {
      p.SeedX = x;
      p.SeedY = y;
    }
    ++p.PixelCount;
    p.SumX += x;
    p.SumY += y;
    // The first and last rows count every pixel (a single row twice); the
    // rows between count their first and last columns.
    if (y == 0)
      ++p.BorderCount;
    if (y == Height - 1)
      ++p.BorderCount;
    if (y > 0 && y < Height - 1)
      p.BorderCount += (x == 0) + (x == Width - 1);
  }
}

/// The particles of MinSize to MaxSize pixels (MaxSize -1: no limit),
/// renumbered 1, 2, ... in 16-bit labels; false when more than 65535 are
/// kept, which 16-bit labels cannot tell apart.
inline bool KeepBySize(const std::vector<std::uint32_t> &AllLabels, const tParticleObjects &All, std::int32_t MinSize,
                       std::int32_t MaxSize, tUInt16s &Labels, tParticleObjects &Kept) {
  std::vector<std::uint32_t> number(All.size() + 1, 0);
  Kept.clear();
  for (std::size_t k = 0; k < All.size(); ++k) {
    const std::int32_t size = All[k].PixelCount;
    if (size < MinSize || (MaxSize != -1 && size > MaxSize))
      continue;
    Kept.push_back(All[k]);
    number[k + 1] = static_cast<std::uint32_t>(Kept.size());
  }
  if (Kept.size() > 65535)
    return false;
  Labels.resize(AllLabels.size());
  for (std::size_t i = 0; i < AllLabels.size(); ++i)
    Labels[i] = static_cast<std::uint16_t>(number[AllLabels[i]]);
  return true;
}

} // namespace fociscope::test
