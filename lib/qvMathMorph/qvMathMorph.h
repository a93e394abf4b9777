#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "qvBasic.h"
#include "qvWorkShare.h"

namespace morph {
struct tRowKernels;
}

/// \brief Grey-scale lattice morphology and particle labelling on planes of
/// unsigned 16-bit values: lattices, structure elements, erosion, lattice
/// arithmetic, 4-connected labelling with per-particle statistics and a size
/// filter. No window, file or channel is touched; single-threaded.

/// The unit's error.
class ELaticeError : public EError {
public:
  using EError::EError;
};

/// Init values of LatticeCreate and LatticeCreateLike.
constexpr std::int32_t liZero = 0;    // every value 0
constexpr std::int32_t liKeep = 1;    // values left as they were (new ones 0)
constexpr std::int32_t liMax = 2;     // every value 65535
constexpr std::int32_t liCopySrc = 3; // LatticeCreateLike only: the source's values

/// \brief A plane of Width x Height values, row-major, value (x, y) at index
/// y * Width + x. `Data` is the lattice's own `Storage` or, after
/// LatticeAttach, an array the caller owns and keeps alive and unchanged in
/// length while the lattice uses it. Copying a lattice copies its own storage
/// and keeps an attachment.
struct tMMLatice {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t Count = 0;
  tUInt16s Storage;
  tUInt16s *Data = &Storage;
  std::int32_t Extra1 = 0;
  std::int32_t Extra2 = 0;

  tMMLatice() = default;
  tMMLatice(const tMMLatice &Other);
  tMMLatice(tMMLatice &&Other) noexcept;
  tMMLatice &operator=(const tMMLatice &Other);
  tMMLatice &operator=(tMMLatice &&Other) noexcept;

  bool IsAttached() const { return Data != &Storage; }
  std::uint16_t *Values() { return Data->data(); }
  const std::uint16_t *Values() const { return Data->data(); }
};

/// "Invalid width/height." for a negative size or one whose Width * Height
/// does not fit `Count`.
void LatticeCreate(tMMLatice &L, std::int32_t Width, std::int32_t Height, std::int32_t Init);
void LatticeCreateLike(tMMLatice &L, const tMMLatice &Src, std::int32_t Init);
/// L reads and writes `Values` in place; its length must be Width * Height.
void LatticeAttach(tMMLatice &L, tUInt16s &Values, std::int32_t Width, std::int32_t Height);
void LatticeCopy(tMMLatice &Dst, const tMMLatice &Src);
void LatticeFill(tMMLatice &L, std::uint16_t Value);
/// R has exclusive Right and Bottom and is clipped to the plane.
void LatticeFillRect(tMMLatice &L, const TRect &R, std::uint16_t Value);
void LatticeFillMargins(tMMLatice &L, std::int32_t Left, std::int32_t Top, std::int32_t Right, std::int32_t Bottom,
                        std::uint16_t Value);
/// Dst(x + DX, y + DY) := Src(x, y) where both lie inside their planes; the
/// rest of Dst := FillValue. Dst keeps its size; Dst may be Src.
void LatticeShiftCopy(tMMLatice &Dst, const tMMLatice &Src, std::int32_t DX, std::int32_t DY, std::uint16_t FillValue);
void LatticeMin(tMMLatice &A, const tMMLatice &B);
void LatticeSubtract(tMMLatice &A, const tMMLatice &B);
/// The row form of LatticeSubtract, in the widest instruction set this
/// processor runs: Out[i] := A[i] - B[i], 0 where B[i] > A[i], for N values.
/// Out may be A or B.
void SubtractRow(std::uint16_t *Out, const std::uint16_t *A, const std::uint16_t *B, std::size_t N);

/// Grey-scale erosion: Dst(q) := min over the offsets p of Src(q + p).
/// IgnoreBorder: offsets that leave the plane take no part (a position that
/// no offset maps inside gets 0); otherwise a position whose neighbourhood
/// leaves the plane gets 0. An empty SE leaves 65535 everywhere (the minimum
/// over no values). Dst gets Src's size and its own storage; Dst may be Src.
void Erode(tMMLatice &Dst, const tMMLatice &Src, const tPoints &SE, bool IgnoreBorder);

/// \brief Successive erosions of a plane (by SEs[0], then SEs[1], ...), each
/// exactly as Erode, made row by row in one pass: only a few rows per stage
/// are held, so the intermediate planes are never written to memory. Keeps
/// its buffers between runs.
class tErosionSequence {
public:
  tErosionSequence();
  ~tErosionSequence();
  tErosionSequence(const tErosionSequence &) = delete;
  tErosionSequence &operator=(const tErosionSequence &) = delete;

  void SetElements(const std::vector<tPoints> &SEs, bool IgnoreBorder);
  /// Calls Sink(y, row) for y = 0 .. Height - 1 in order with the final
  /// eroded row (Width values, valid until the sink returns). Src holds
  /// Width * Height values. Without elements the rows are Src's.
  void Run(const std::uint16_t *Src, std::int32_t Width, std::int32_t Height,
           const std::function<void(std::int32_t, const std::uint16_t *)> &Sink);
  /// The whole result as a lattice of Src's size.
  void Run(tMMLatice &Dst, const tMMLatice &Src);
  /// Tests: one instruction-set variant of the row kernels (null: the
  /// fastest this processor runs).
  void UseKernels(const morph::tRowKernels *Kernels);

private:
  struct tState;
  std::unique_ptr<tState> State;
};

/// Shapes of StructureElement.
enum : std::int32_t {
  seDiamond = 0,
  seSquare = 1,
  seRectangle = 2,
  seOctagon = 3,
  sePlus = 4,
  seDiagonalCross = 5,
  seLine = 6,
  seDisk = 7,
  seRing = 8,
};

/// Builds the offsets of a structure element of radius Size; Param is the
/// rectangle's half height or the line's angle in degrees. An unknown shape
/// leaves SE as it was. "Size of structure element cannot be negative".
void StructureElement(tPoints &SE, std::int32_t Shape, std::int32_t Size, std::int32_t Param);
/// The offsets whose distance from the origin lies between Inner and Outer.
void RingElement(tPoints &SE, double Outer, double Inner);

/// One particle. The column and row sums are 64-bit so that the centroid of
/// a particle of any size is right.
struct tParticleObject {
  std::int32_t SeedX = 0;
  std::int32_t SeedY = 0;
  std::int32_t PixelCount = 0;
  std::int64_t SumX = 0;
  std::int64_t SumY = 0;
  std::int32_t BorderCount = 0;
  friend bool operator==(const tParticleObject &, const tParticleObject &) = default;
};
using tParticleObjects = std::vector<tParticleObject>;

/// Labels the 4-connected particles of the non-zero pixels of Mask (Width
/// columns, Length(Mask) div Width rows), numbered 1, 2, ... in the row-major
/// order of their first pixels, whatever their size or shape; Labels gets
/// the mask's length. Errors: "Too many particles." when more than 65535
/// particles cannot be told apart in 16-bit labels; "Invalid width/height."
/// when the mask is not whole rows of Width. After an error Labels is partly
/// filled and Particles unchanged.
void LabelParticles(tUInt16s &Labels, tParticleObjects &Particles, const tUInt16s &Mask, std::int32_t Width);

/// Keeps the particles of MinSize to MaxSize pixels (MaxSize -1: no upper
/// limit), renumbered 1, 2, ... in their order; the pixels of the others
/// become 0. "Size range error." when MinSize > MaxSize.
void FilterParticlesBySize(tUInt16s &Labels, tParticleObjects &Particles, std::int32_t MinSize, std::int32_t MaxSize);

/// \brief Threshold, labelling and size filter in one pass over the plane:
/// the result of ThresholdValues(Values, Threshold), LabelParticles and
/// FilterParticlesBySize(MinSize, MaxSize), with the same errors, but
/// without writing the mask and with no limit on the number of particles
/// before the filter: "Too many particles." only when more than 65535
/// particles are kept. Keeps its buffers between runs.
class tParticleLabeller {
public:
  tParticleLabeller();
  ~tParticleLabeller();
  tParticleLabeller(const tParticleLabeller &) = delete;
  tParticleLabeller &operator=(const tParticleLabeller &) = delete;

  /// Values holds Width x Height values; the foreground is Values > Threshold.
  /// Values may be the storage of Labels (already Width x Height long): it
  /// is read in full before the first label is written.
  /// With a share whose threads wait for work, the rows are labelled in
  /// bands through it: the same labels and particles.
  void Label(tUInt16s &Labels, tParticleObjects &Particles, const std::uint16_t *Values, std::int32_t Width,
             std::int32_t Height, std::uint16_t Threshold, std::int32_t MinSize, std::int32_t MaxSize,
             tWorkShare *Share = nullptr);
  /// The same, but the plane gets the particle mask: 65535 on the pixels
  /// of the kept particles instead of their numbers, 0 elsewhere.
  void LabelMask(tUInt16s &Mask, tParticleObjects &Particles, const std::uint16_t *Values, std::int32_t Width,
                 std::int32_t Height, std::uint16_t Threshold, std::int32_t MinSize, std::int32_t MaxSize);
  /// Tests: one instruction-set variant of the row kernels (null: the
  /// fastest this processor runs).
  void UseKernels(const morph::tRowKernels *RowKernels) { Kernels = RowKernels; }

private:
  void Run(tUInt16s &Labels, tParticleObjects &Particles, const std::uint16_t *Values, std::int32_t Width,
           std::int32_t Height, std::uint16_t Threshold, std::int32_t MinSize, std::int32_t MaxSize, bool MaskOnly,
           tWorkShare *Share);

  struct tBuffers;
  std::unique_ptr<tBuffers> Buffers;
  const morph::tRowKernels *Kernels = nullptr;
};
