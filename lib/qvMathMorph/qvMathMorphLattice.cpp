// Lattices: creation, attachment, copies, fills, shifted copies and
// value-by-value arithmetic.

#include <climits>
#include <cstring>
#include <utility>

#include "qvMathArrays.h"
#include "qvMathMorph.h"
#include "qvMathMorphKernels.h"

// For a lattice that owns its plane, Data points at its own Storage, so the copy is pointed at the
// new Storage and not at Other's. An attached source passes its pointer on, and both lattices then
// share the outside array.
tMMLatice::tMMLatice(const tMMLatice &Other)
    : Width(Other.Width), Height(Other.Height), Count(Other.Count), Storage(Other.Storage),
      Data(Other.IsAttached() ? Other.Data : &Storage), Extra1(Other.Extra1), Extra2(Other.Extra2) {
}

tMMLatice::tMMLatice(tMMLatice &&Other) noexcept
    : Width(Other.Width), Height(Other.Height), Count(Other.Count), Storage(std::move(Other.Storage)),
      Data(Other.IsAttached() ? Other.Data : &Storage), Extra1(Other.Extra1), Extra2(Other.Extra2) {
  // Other is left as an empty 0 x 0 lattice on its own Storage and no longer refers to an array it
  // was attached to.
  Other.Width = Other.Height = Other.Count = 0;
  Other.Storage.clear();
  Other.Data = &Other.Storage;
}

tMMLatice &tMMLatice::operator=(const tMMLatice &Other) {
  if (this != &Other) {
    const bool attached = Other.IsAttached();
    Width = Other.Width;
    Height = Other.Height;
    Count = Other.Count;
    Storage = Other.Storage;
    Data = attached ? Other.Data : &Storage;
    Extra1 = Other.Extra1;
    Extra2 = Other.Extra2;
  }
  return *this;
}

tMMLatice &tMMLatice::operator=(tMMLatice &&Other) noexcept {
  if (this != &Other) {
    const bool attached = Other.IsAttached();
    Width = Other.Width;
    Height = Other.Height;
    Count = Other.Count;
    Storage = std::move(Other.Storage);
    Data = attached ? Other.Data : &Storage;
    Extra1 = Other.Extra1;
    Extra2 = Other.Extra2;
    Other.Width = Other.Height = Other.Count = 0;
    Other.Storage.clear();
    Other.Data = &Other.Storage;
  }
  return *this;
}

void LatticeCreate(tMMLatice &L, std::int32_t Width, std::int32_t Height, std::int32_t Init) {
  L.Extra1 = 0;
  L.Extra2 = 0;
  // Formed in 64 bits so that the check sees the true value: 50000 x 50000 is 2500000000, above
  // INT32_MAX, where a 32-bit product would overflow.
  const std::int64_t count = static_cast<std::int64_t>(Width) * Height;
  // Count is 32-bit: a larger plane cannot be described, so it is refused
  // like a negative size rather than wrapped.
  if (Width < 0 || Height < 0 || count > INT32_MAX) {
    L.Width = 0;
    L.Height = 0;
    L.Storage.clear();
    L.Data = &L.Storage;
    L.Count = 0;
    throw ELaticeError(morph::InvalidSize);
  }
  L.Width = Width;
  L.Height = Height;
  const auto n = static_cast<std::size_t>(count);
  if (Init == liZero)
    L.Storage.assign(n, 0);
  else if (Init == liMax)
    L.Storage.assign(n, 65535);
  else
    L.Storage.resize(n);
  L.Data = &L.Storage;
  L.Count = static_cast<std::int32_t>(n);
}

void LatticeCreateLike(tMMLatice &L, const tMMLatice &Src, std::int32_t Init) {
  // Taken before LatticeCreate, which clears both extras, because L and Src may be one lattice.
  const std::int32_t width = Src.Width, height = Src.Height, extra1 = Src.Extra1, extra2 = Src.Extra2;
  const tUInt16s *source = Src.Data; // L may be Src
  if (Init == liCopySrc) {
    // With liKeep the resize leaves values already in L.Storage in place, so only a plane held
    // elsewhere is copied. When L is Src and attached, this brings the outside values into L's own
    // Storage.
    LatticeCreate(L, width, height, liKeep);
    if (source != &L.Storage)
      std::copy_n(source->begin(), L.Count, L.Storage.begin());
  } else {
    LatticeCreate(L, width, height, Init);
  }
  L.Extra1 = extra1;
  L.Extra2 = extra2;
}

// Makes L work on the caller's array without copying; L.Storage is left alone. Values must outlive
// the attachment and keep its length, since Count is taken once here. A failed check leaves L
// unchanged.
void LatticeAttach(tMMLatice &L, tUInt16s &Values, std::int32_t Width, std::int32_t Height) {
  const std::int64_t count = static_cast<std::int64_t>(Width) * Height;
  if (Width < 0 || Height < 0 || count > INT32_MAX || Values.size() != static_cast<std::uint64_t>(count))
    throw ELaticeError(morph::InvalidSize);
  L.Data = &Values;
  L.Width = Width;
  L.Height = Height;
  L.Count = static_cast<std::int32_t>(count);
  L.Extra1 = 0;
  L.Extra2 = 0;
}

void LatticeCopy(tMMLatice &Dst, const tMMLatice &Src) {
  // Src may be Dst itself or a lattice attached to Dst.Storage. assign must not read from the
  // vector it rewrites, so the second case goes through a temporary and the first needs no copy.
  if (Src.Data == &Dst.Storage) {
    if (&Dst != &Src) {
      tUInt16s values(*Src.Data);
      Dst.Storage.swap(values);
    }
  } else {
    Dst.Storage.assign(Src.Data->begin(), Src.Data->end());
  }
  Dst.Data = &Dst.Storage;
  Dst.Width = Src.Width;
  Dst.Height = Src.Height;
  Dst.Count = Src.Count;
  Dst.Extra1 = Src.Extra1;
  Dst.Extra2 = Src.Extra2;
}

void LatticeFill(tMMLatice &L, std::uint16_t Value) {
  if (L.Count > 0)
    morph::FillRow(L.Values(), static_cast<std::size_t>(L.Count), Value);
}

void LatticeFillRect(tMMLatice &L, const TRect &R, std::uint16_t Value) {
  if (L.Count <= 0)
    return;
  // Right and Bottom are exclusive, and the rectangle is clipped to the plane: Left = -3 and Right
  // = 4 fill columns 0 to 3.
  const std::int32_t left = Max(R.Left, 0), top = Max(R.Top, 0);
  const std::int32_t right = Min(R.Right, L.Width), bottom = Min(R.Bottom, L.Height);
  if (left >= right || top >= bottom)
    return;
  for (std::int32_t y = top; y < bottom; ++y)
    morph::FillRow(L.Values() + static_cast<std::size_t>(y) * L.Width + left, static_cast<std::size_t>(right - left),
                   Value);
}

// Fills a frame and keeps the inside. On an 8 x 6 plane with margins 2, 1, 3, 1, rows 0 and 5 are
// filled whole, and rows 1 to 4 in columns 0, 1 and 5 to 7.
void LatticeFillMargins(tMMLatice &L, std::int32_t Left, std::int32_t Top, std::int32_t Right, std::int32_t Bottom,
                        std::uint16_t Value) {
  if (L.Count <= 0)
    return;
  const std::int64_t left = Max(Left, 0), top = Max(Top, 0), right = Max(Right, 0), bottom = Max(Bottom, 0);
  const std::int64_t width = L.Width, height = L.Height;
  // Margins that meet or overlap leave no inside; without this case the offsets below could run
  // outside the plane.
  if (left + right >= width || top + bottom >= height) {
    LatticeFill(L, Value);
    return;
  }
  std::uint16_t *values = L.Values();
  morph::FillRow(values, static_cast<std::size_t>(top * width), Value);
  morph::FillRow(values + (height - bottom) * width, static_cast<std::size_t>(bottom * width), Value);
  for (std::int64_t y = top; y < height - bottom; ++y) {
    std::uint16_t *row = values + y * width;
    morph::FillRow(row, static_cast<std::size_t>(left), Value);
    morph::FillRow(row + width - right, static_cast<std::size_t>(right), Value);
  }
}

void LatticeShiftCopy(tMMLatice &Dst, const tMMLatice &Src, std::int32_t DX, std::int32_t DY, std::uint16_t FillValue) {
  const std::int64_t dx = DX, dy = DY;
  // Source pixel (x, y) goes to (x + dx, y + dy); x0 to x1 and y0 to y1, ends exclusive, are the
  // source pixels that land inside Dst. With both widths 10, DX = 3 moves columns 0 to 6 to 3 to
  // 9.
  const std::int64_t x0 = Max<std::int64_t>(0, -dx), x1 = Min<std::int64_t>(Src.Width, Dst.Width - dx);
  const std::int64_t y0 = Max<std::int64_t>(0, -dy), y1 = Min<std::int64_t>(Src.Height, Dst.Height - dy);
  if (x1 <= x0 || y1 <= y0) {
    LatticeFill(Dst, FillValue);
    return;
  }
  // Shifting a plane onto itself reads from a copy of it.
  tUInt16s copy;
  const std::uint16_t *source = Src.Values();
  if (Src.Data == Dst.Data) {
    copy = *Src.Data;
    source = copy.data();
  }
  std::uint16_t *target = Dst.Values();
  const std::int64_t srcWidth = Src.Width, dstWidth = Dst.Width;
  // True only for dx = 0 and equal widths: the rows are then contiguous in both planes and one
  // copy covers them.
  if (x1 - x0 == srcWidth && srcWidth == dstWidth) {
    std::memcpy(target + (y0 + dy) * dstWidth, source + y0 * srcWidth,
                static_cast<std::size_t>((y1 - y0) * srcWidth) * sizeof(std::uint16_t));
  } else {
    for (std::int64_t y = y0; y < y1; ++y)
      std::memcpy(target + (y + dy) * dstWidth + x0 + dx, source + y * srcWidth + x0,
                  static_cast<std::size_t>(x1 - x0) * sizeof(std::uint16_t));
  }
  // The copied block is at least one pixel wide and high, so these margins never add up to the
  // whole plane and the copy is kept.
  LatticeFillMargins(Dst, static_cast<std::int32_t>(x0 + dx), static_cast<std::int32_t>(y0 + dy),
                     static_cast<std::int32_t>(Dst.Width - (x1 + dx)),
                     static_cast<std::int32_t>(Dst.Height - (y1 + dy)), FillValue);
}

namespace {

// Equal counts would not be enough: 2 x 6 and 3 x 4 planes both hold 12 values, but their rows do
// not line up.
void CheckSameLatticeSize(const tMMLatice &A, const tMMLatice &B) {
  if (A.Width != B.Width || A.Height != B.Height)
    throw ELaticeError("Two latices must have identical width and height.");
}

} // namespace

void LatticeMin(tMMLatice &A, const tMMLatice &B) {
  CheckSameLatticeSize(A, B);
  MinValues(*A.Data, *B.Data);
}

void LatticeSubtract(tMMLatice &A, const tMMLatice &B) {
  CheckSameLatticeSize(A, B);
  SubtractValues(*A.Data, *B.Data);
}

void SubtractRow(std::uint16_t *Out, const std::uint16_t *A, const std::uint16_t *B, std::size_t N) {
  morph::RowKernels().Subtract(Out, A, B, N);
}
