#pragma once

#include <cstdint>
#include <fstream>
#include <string>

#include "FocalAdhesionReport.h"
#include "qvBasic.h"

/// \brief Label planes with the particles of each label, for the shape
/// columns: one cell covering the whole image takes every particle, so the
/// adhesions' rows follow the labels.
namespace shape_scene {

/// The particle records of a label plane numbered 1 ... n.
inline tParticleObjects ParticlesOf(const tUInt16s &labels, std::int32_t width) {
  tParticleObjects particles;
  for (std::size_t k = 0; k < labels.size(); ++k) {
    const std::uint16_t label = labels[k];
    if (label == 0)
      continue;
    if (particles.size() < label)
      particles.resize(label);
    tParticleObject &p = particles[label - 1];
    const auto x = static_cast<std::int32_t>(k % static_cast<std::size_t>(width));
    const auto y = static_cast<std::int32_t>(k / static_cast<std::size_t>(width));
    if (p.PixelCount == 0) {
      p.SeedX = x;
      p.SeedY = y;
    }
    p.PixelCount += 1;
    p.SumX += x;
    p.SumY += y;
  }
  return particles;
}

inline void WriteRaw(const std::string &path, const tUInt16s &plane) {
  std::ofstream out(path, std::ios::binary);
  for (const std::uint16_t v : plane) {
    const char bytes[2] = {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
    out.write(bytes, 2);
  }
}

} // namespace shape_scene
