#pragma once

#include <cstdint>
#include <string>

#include "Channels.h"
#include "ParticleDetection.h"
#include "qvBasic.h"

/// The Red slot as the mask display sees it: borrowed from the channel
/// model at the moment of asking (`RedSlotOf`).
struct tMaskRedSlot {
  bool Loaded = false;
  bool Visible = true;
  const tUInt16s *Samples = nullptr;
  tUInt16s *ParticleMask = nullptr;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
};

/// The Red slot of Channels, its mask writable.
tMaskRedSlot RedSlotOf(ChannelModel &Channels);

/// \brief The Red channel's particle mask, kept up to date with Red loads and
/// with the threshold factor set by the track bar, and the switch that shows
/// it in the composite in place of the Red samples. Passive: it changes its
/// own state and says whether the composite must be rendered again.
///
/// The top-hat of the Red samples does not depend on the factor: it is made
/// once per Red load, and a track bar step only thresholds, labels and
/// filters again. The mask is always exactly that of DetectParticles at the
/// current factor. Errors of the detection leave the mask as it was.
class tParticleMaskDisplay {
public:
  /// Percentage applied to the automatic threshold: TrackBar1's position × 10 + 10.
  std::uint8_t ThresholdFactor() const { return thresholdFactor_; }
  bool ShowMask() const { return showMask_; }

  static constexpr int MinPosition = 0;
  static constexpr int MaxPosition = 20;
  static constexpr int StartPosition = 4;
  /// Position × 10 + 10, for positions 0 ... 20.
  static std::uint8_t FactorOfPosition(int Position);
  /// lbFactor's caption at a position: the position, not the percentage.
  static std::string FactorText(int Position);

  /// Detects the particles of the samples afresh at the current factor and
  /// writes the mask (65535 on particle pixels, 0 elsewhere).
  void UpdateParticleMask(const tUInt16s &Samples, std::int32_t Width, std::int32_t Height, tUInt16s &ParticleMask);
  /// Sets the factor and, with Red loaded, makes the mask again; true when
  /// the composite shows the changed mask. The factor stays set when the
  /// new mask fails.
  bool SetThresholdFactor(std::uint8_t Value, const tMaskRedSlot &Red);
  /// True when the switch changed.
  bool SetShowMask(bool Value);

private:
  void Remask(const tMaskRedSlot &Red);

  std::uint8_t thresholdFactor_ = FactorOfPosition(StartPosition);
  bool showMask_ = false;
  tParticleDetector detector_;
  /// The detector's top-hat belongs to these samples.
  const std::uint16_t *topHatOf_ = nullptr;
  std::size_t topHatSize_ = 0;
};
