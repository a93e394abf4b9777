#pragma once

// The erosion written the plain way, for tests and fuzz targets to hold the
// row-wise erosion against: one shifted copy of the whole plane per offset
// and a minimum, exactly as the operation is defined.

#include <cstdlib>

#include "qvMathMorph.h"

namespace fociscope::test {

// The erosion as the shifted copies and minima it is defined by.
inline void ReferenceErode(tMMLatice &Dst, const tMMLatice &Src, const tPoints &SE, bool IgnoreBorder) {
  LatticeCreateLike(Dst, Src, liKeep);
  tMMLatice b;
  LatticeCreateLike(b, Src, liKeep);
  std::size_t k = 0;
  for (std::size_t i = 1; i < SE.size(); ++i)
    if (std::abs(SE[i].X) + std::abs(SE[i].Y) < std::abs(SE[k].X) + std::abs(SE[k].Y))
      k = i;
  const bool origin = SE[k] == TPoint{0, 0};
  if (!origin && IgnoreBorder) {
    LatticeFill(Dst, 0);
    for (const TPoint &p : SE)
      LatticeFillRect(Dst, TRect{-p.X, -p.Y, -p.X + Src.Width, -p.Y + Src.Height}, 65535);
    for (const TPoint &p : SE) {
      LatticeShiftCopy(b, Src, -p.X, -p.Y, 65535);
      LatticeMin(Dst, b);
    }
  } else {
    LatticeShiftCopy(Dst, Src, -SE[k].X, -SE[k].Y, 0);
    for (std::size_t i = 0; i < SE.size(); ++i) {
      if (i == k)
        continue;
      LatticeShiftCopy(b, Src, -SE[i].X, -SE[i].Y, IgnoreBorder ? 65535 : 0);
      LatticeMin(Dst, b);
    }
  }
}

} // namespace fociscope::test
