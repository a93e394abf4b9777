#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Channels.h"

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

/// Renders the composite of the loaded, visible channels as 0xFFRRGGBB
/// words: row y starts at Pixels + y x Stride (Stride >= Width words).
/// With ShowMask, a Red channel whose ParticleMask covers the image shows
/// the mask. Width and Height must be positive.
void RenderComposite(const TChannels &Channels, std::int32_t Width, std::int32_t Height, bool ShowMask,
                     std::uint32_t *Pixels, std::size_t Stride);

/// \brief A picture in plain memory: Width x Height pixels, row by row, each
/// 0xRRGGBB (the top byte is not part of the colour).
struct tRgbPicture {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::vector<std::uint32_t> Pixels;
  std::uint32_t &At(std::int32_t X, std::int32_t Y) {
    return Pixels[static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(X)];
  }
  std::uint32_t At(std::int32_t X, std::int32_t Y) const {
    return Pixels[static_cast<std::size_t>(Y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(X)];
  }
};

/// The composite as a plain picture; empty when a side is not positive.
tRgbPicture CompositePicture(const TChannels &Channels, std::int32_t Width, std::int32_t Height, bool ShowMask);
