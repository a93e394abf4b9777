#pragma once

#include <cstdint>
#include <memory>

#include "qvBasic.h"
#include "qvMath.h"
#include "qvMathMorph.h"

/// \brief The focal adhesion particle detection on one channel's samples:
/// a top-hat (the samples minus their local background, the background
/// being eight erosions alternating the 3 x 3 square and the 5-pixel plus),
/// the automatic threshold of its histogram scaled by the threshold factor,
/// 4-connected labelling and the size filter (6 to 2000 pixels). Shared by
/// the window, the report and the command-line tool; no window or channel
/// slot is involved.
///
/// Labels are 16-bit: the particles are numbered 1 .. n after the size
/// filter, in the row-major order of their first pixels. Before the filter
/// a plane may hold any number of particles (noise at a low factor easily
/// passes 65535): the labelling counts them with 32-bit numbers and only the
/// kept ones get a 16-bit label. More than 65535 kept particles cannot be
/// told apart and fail with "Too many particles." and a second line, the
/// hint TooManyParticlesHint: the one error of the labelling; particles of any size or shape are labelled (the size
/// filter then drops the large ones). "Invalid width/height." for samples that are not Width x Height values.

constexpr std::int32_t MinParticleSize = 6;

/// The second line of "Too many particles.": what lowers the count.
inline constexpr const char *TooManyParticlesHint = "A higher threshold factor lowers the number of particles.";
constexpr std::int32_t MaxParticleSize = 2000;

/// The automatic threshold times the factor (a percentage), divided by 100
/// in unsigned integer arithmetic, limited to 65535.
std::uint16_t ScaledThreshold(std::uint16_t AutoThreshold, std::uint32_t ThresholdFactor);

/// \brief The detection in two halves: the top-hat, its histogram and
/// automatic threshold do not depend on the factor and are made once per
/// image by SetSamples; Detect then thresholds, labels and filters at a
/// factor, as often as asked. Buffers are kept between calls, so a repeated
/// detection on an image of the same size allocates nothing. Results equal
/// DetectParticles exactly.
class tParticleDetector {
public:
  tParticleDetector();
  ~tParticleDetector();
  tParticleDetector(const tParticleDetector &) = delete;
  tParticleDetector &operator=(const tParticleDetector &) = delete;

  /// Computes the top-hat of Width x Height samples (not kept afterwards).
  void SetSamples(const tUInt16s &Samples, std::int32_t Width, std::int32_t Height);
  void SetSamples(const std::uint16_t *Samples, std::int32_t Width, std::int32_t Height);
  /// Forgets the image; Detect then finds nothing.
  void Clear();

  std::int32_t Width() const { return ImageWidth; }
  std::int32_t Height() const { return ImageHeight; }
  /// The samples minus their local background.
  const tUInt16s &TopHat() const { return TopHatValues; }
  const tHistogram &Histogram() const { return *TopHatHistogram; }
  /// YenThreshold of the top-hat's histogram.
  std::uint16_t AutoThreshold() const { return Auto; }
  std::uint16_t Threshold(std::uint32_t ThresholdFactor) const { return ScaledThreshold(Auto, ThresholdFactor); }

  /// The size-filtered label plane and its particles at the factor. After an
  /// error Labels is undefined and Particles unchanged. With a share, the
  /// labelling may run in bands through it, to the same result.
  void Detect(std::uint32_t ThresholdFactor, tUInt16s &Labels, tParticleObjects &Particles,
              tWorkShare *Share = nullptr);
  /// The particle mask at the factor (ComputeParticleMask of the labels).
  /// After an error Mask is unchanged.
  void DetectMask(std::uint32_t ThresholdFactor, tUInt16s &Mask);

private:
  friend void DetectParticles(const tUInt16s &, std::int32_t, std::int32_t, std::uint32_t, tUInt16s &,
                              tParticleObjects &);
  /// Top-hat into TopHat (Width x Height values), histogram and AutoThreshold.
  void ComputeTopHat(const std::uint16_t *Samples, std::int32_t Width, std::int32_t Height, std::uint16_t *TopHat);
  /// One detection that keeps no image: the top-hat is made in Labels.
  void DetectOnce(const tUInt16s &Samples, std::int32_t Width, std::int32_t Height, std::uint32_t ThresholdFactor,
                  tUInt16s &Labels, tParticleObjects &Particles);

  std::int32_t ImageWidth = 0;
  std::int32_t ImageHeight = 0;
  tUInt16s TopHatValues;
  std::unique_ptr<tHistogram> TopHatHistogram;
  // A top-hat's values crowd into a few levels near 0: four counters each.
  tHistogramCounter Counter{4};
  std::uint16_t Auto = 0;
  tErosionSequence Background;
  tParticleLabeller Labeller;
  tUInt16s MaskPlane;
  tParticleObjects MaskParticles;
};

/// The whole detection on Width x Height samples at the threshold factor.
void DetectParticles(const tUInt16s &Samples, std::int32_t Width, std::int32_t Height, std::uint32_t ThresholdFactor,
                     tUInt16s &Labels, tParticleObjects &Particles);

/// The particle mask of a label plane: 65535 where the label is not 0, 0
/// elsewhere.
void ComputeParticleMask(const tUInt16s &Labels, tUInt16s &Mask);
