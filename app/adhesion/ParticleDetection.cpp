#include "ParticleDetection.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

namespace {

const std::vector<tPoints> &BackgroundElements() {
  static const std::vector<tPoints> elements = [] {
    tPoints square, plus;
    StructureElement(square, seSquare, 1, 0);
    StructureElement(plus, sePlus, 1, 0);
    return std::vector<tPoints>{square, plus, square, plus, square, plus, square, plus};
  }();
  return elements;
}

// The labelling's message, with a second line on what the user can do about it.
template <class Labelling> void WithCountHint(Labelling labelling) {
  try {
    labelling();
  } catch (const EError &error) {
    if (std::strcmp(error.what(), "Too many particles.") != 0)
      throw;
    throw EError(std::string(error.what()) + "\n" + TooManyParticlesHint);
  }
}

} // namespace

std::uint16_t ScaledThreshold(std::uint16_t AutoThreshold, std::uint32_t ThresholdFactor) {
  const std::uint64_t t = static_cast<std::uint64_t>(AutoThreshold) * ThresholdFactor / 100;
  return static_cast<std::uint16_t>(std::min<std::uint64_t>(t, 65535));
}

tParticleDetector::tParticleDetector() : TopHatHistogram(std::make_unique<tHistogram>()) {
  ClearHistogram(*TopHatHistogram);
  Background.SetElements(BackgroundElements(), true);
}

tParticleDetector::~tParticleDetector() = default;

void tParticleDetector::Clear() {
  ImageWidth = 0;
  ImageHeight = 0;
  TopHatValues.clear();
  ClearHistogram(*TopHatHistogram);
  Auto = 0;
}

void tParticleDetector::SetSamples(const tUInt16s &Samples, std::int32_t Width, std::int32_t Height) {
  const std::int64_t count = static_cast<std::int64_t>(Width) * Height;
  if (Width < 0 || Height < 0 || count > INT32_MAX || Samples.size() != static_cast<std::uint64_t>(count))
    throw ELaticeError("Invalid width/height.");
  SetSamples(Samples.data(), Width, Height);
}

void tParticleDetector::SetSamples(const std::uint16_t *Samples, std::int32_t Width, std::int32_t Height) {
  const std::int64_t count = static_cast<std::int64_t>(Width) * Height;
  if (Width < 0 || Height < 0 || count > INT32_MAX)
    throw ELaticeError("Invalid width/height.");
  // Until the new top-hat is complete the detector holds no image.
  ImageWidth = 0;
  ImageHeight = 0;
  Auto = 0;
  TopHatValues.resize(static_cast<std::size_t>(count));
  ComputeTopHat(Samples, Width, Height, TopHatValues.data());
  ImageWidth = Width;
  ImageHeight = Height;
}

void tParticleDetector::ComputeTopHat(const std::uint16_t *Samples, std::int32_t Width, std::int32_t Height,
                                      std::uint16_t *TopHat) {
  const auto w = static_cast<std::size_t>(Width);
  Counter.Clear();
  // The subtraction and the histogram take each background row while it is
  // still in cache; the background plane itself is never stored.
  Background.Run(Samples, Width, Height, [&](std::int32_t y, const std::uint16_t *background) {
    std::uint16_t *row = TopHat + static_cast<std::size_t>(y) * w;
    SubtractRow(row, Samples + static_cast<std::size_t>(y) * w, background, w);
    Counter.Add(row, w);
  });
  tHistogram &histogram = *TopHatHistogram;
  ClearHistogram(histogram);
  Counter.AddTo(histogram);
  Auto = YenThreshold(histogram);
}

void tParticleDetector::Detect(std::uint32_t ThresholdFactor, tUInt16s &Labels, tParticleObjects &Particles,
                               tWorkShare *Share) {
  WithCountHint([&] {
    Labeller.Label(Labels, Particles, TopHatValues.data(), ImageWidth, ImageHeight, Threshold(ThresholdFactor),
                   MinParticleSize, MaxParticleSize, Share);
  });
}

void tParticleDetector::DetectMask(std::uint32_t ThresholdFactor, tUInt16s &Mask) {
  // Made aside and swapped in, so that a failed detection leaves Mask as it
  // was; the caller's old plane becomes the buffer for the next step.
  WithCountHint([&] {
    Labeller.LabelMask(MaskPlane, MaskParticles, TopHatValues.data(), ImageWidth, ImageHeight,
                       Threshold(ThresholdFactor), MinParticleSize, MaxParticleSize);
  });
  Mask.swap(MaskPlane);
}

void DetectParticles(const tUInt16s &Samples, std::int32_t Width, std::int32_t Height, std::uint32_t ThresholdFactor,
                     tUInt16s &Labels, tParticleObjects &Particles) {
  tParticleDetector detector;
  detector.DetectOnce(Samples, Width, Height, ThresholdFactor, Labels, Particles);
}

void tParticleDetector::DetectOnce(const tUInt16s &Samples, std::int32_t Width, std::int32_t Height,
                                   std::uint32_t ThresholdFactor, tUInt16s &Labels, tParticleObjects &Particles) {
  const std::int64_t count = static_cast<std::int64_t>(Width) * Height;
  if (Width < 0 || Height < 0 || count > INT32_MAX || Samples.size() != static_cast<std::uint64_t>(count) ||
      &Labels == &Samples)
    throw ELaticeError("Invalid width/height.");
  // The top-hat is needed only until the labelling has read it, so it is
  // made in the label plane the caller provides: no plane of its own, whose
  // first touch can cost more than the whole detection.
  Labels.resize(static_cast<std::size_t>(count));
  ComputeTopHat(Samples.data(), Width, Height, Labels.data());
  WithCountHint([&] {
    Labeller.Label(Labels, Particles, Labels.data(), Width, Height, Threshold(ThresholdFactor), MinParticleSize,
                   MaxParticleSize);
  });
}

void ComputeParticleMask(const tUInt16s &Labels, tUInt16s &Mask) {
  Mask.resize(Labels.size());
  const std::uint16_t *labels = Labels.data();
  std::uint16_t *mask = Mask.data();
  for (std::size_t i = 0, n = Labels.size(); i < n; ++i)
    mask[i] = labels[i] != 0 ? 65535 : 0;
}
