#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fociscope::test {

/// \brief A Red image whose particle detection fails at the default factor
/// with "Too many particles." (and its hint): more than 65,535 particles of 6 pixels each,
/// which the size filter keeps, packed as densely as 4-connectivity allows.
///
/// Value 1000 on 0. Background pixels lie on the diagonals x - y = 2 (mod 3),
/// so each pair of diagonals between them is a band whose pixels form one
/// path (position 2y + d along it, d = (x - y) mod 3). Every seventh pixel of
/// a path is background too, cutting the bands into particles of 6 pixels:
/// one particle per 10.5 pixels. Every pixel has a 0 within its 3 x 3
/// neighbourhood, so the top-hat equals the samples; a Yen threshold of a
/// histogram with the two levels 0 and 1000 is 0, so at every factor the
/// 1000s are the particles. 832 x 833 is the smallest size of the pattern
/// with more than 65,535 (it has 65,807; 832 x 832 has 65,531).
constexpr int CrowdedRedWidth = 832;
constexpr int CrowdedRedHeight = 833;
constexpr const char *CrowdedRedError =
    "Too many particles.\nA higher threshold factor lowers the number of particles.";

inline std::vector<std::uint16_t> CrowdedRedSamples(int Width = CrowdedRedWidth, int Height = CrowdedRedHeight) {
  std::vector<std::uint16_t> samples(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height), 0);
  for (int y = 0; y < Height; ++y)
    for (int x = 0; x < Width; ++x) {
      const int d = ((x - y) % 3 + 3) % 3;
      if (d != 2 && (2 * y + d) % 7 != 6)
        samples[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) + static_cast<std::size_t>(x)] = 1000;
    }
  return samples;
}

} // namespace fociscope::test
