#pragma once

#include <cstdint>

#include <QImage>

#include "Channels.h"
#include "qvROIDraw.h" // AreaAverageScaled

/// The composite's pixel format: 0xFFRRGGBB words, so each pixel's bytes lie
/// in memory as blue, green, red, then an unused 0xFF.
constexpr QImage::Format CompositeFormat = QImage::Format_RGB32;

/// \brief Which channel fills each colour component, -1 for none.
struct tComponentSources {
  int Red = -1;
  int Green = -1;
  int Blue = -1;
  friend bool operator==(const tComponentSources &, const tComponentSources &) = default;
};

/// The assignment table: each loaded and visible channel in its own colour,
/// a single one as grey.
tComponentSources AssignComponents(const TChannels &Channels);

/// \brief A channel's mapping to 8 bits as integer steps without division:
/// d := min(v -sat Lo, Cap); n := d x Mul (< 2^16); value := n x Magic div 2^32.
/// Equal, for every level, to 0 at or below the black point Lo, else 255 at
/// or above the white point Hi, else (v - Lo) x 255 div (Hi - Lo).
struct tDisplayMapping {
  std::uint16_t Lo = 0;
  std::uint16_t Cap = 1;
  std::uint16_t Mul = 65535;
  std::uint32_t Magic = 16711936;
};

tDisplayMapping MakeDisplayMapping(std::uint16_t Lo, std::uint16_t Hi);

inline std::uint8_t DisplayValue(const tDisplayMapping &Mapping, std::uint16_t V) {
  std::uint32_t d = V > Mapping.Lo ? static_cast<std::uint32_t>(V - Mapping.Lo) : 0;
  d = d < Mapping.Cap ? d : Mapping.Cap;
  const std::uint32_t n = d * Mapping.Mul;
  return static_cast<std::uint8_t>((std::uint64_t{n} * Mapping.Magic) >> 32);
}

/// Renders the composite of the loaded, visible channels into `Composite`,
/// reusing its memory when it is not shared and has the right size. With
/// ShowMask, a Red channel whose ParticleMask covers the image shows the mask.
void RenderCompositeImage(const TChannels &Channels, std::int32_t Width, std::int32_t Height, bool ShowMask,
                          QImage &Composite);

/// The composite at view scale: an exact copy at scale 1, else the size
/// rounded (ties to even) and area-averaged; null when a side would be 0.
QImage ScaleToView(const QImage &Source, double Scale);
