/*
 * Keeps the particle mask of the Red samples in step with the threshold factor. UpdateParticleMask
 * makes the top-hat afresh; Remask reuses it while the slot still holds the same samples.
 */
#include "ParticleMaskDisplay.h"

std::uint8_t tParticleMaskDisplay::FactorOfPosition(int Position) {
  const int position = Min(Max(Position, MinPosition), MaxPosition);
  // Position 4 gives 4 * 10 + 10 = 50; the clamp keeps results within 10 to 210, which fits 8
  // bits.
  return static_cast<std::uint8_t>(position * 10 + 10);
}

std::string tParticleMaskDisplay::FactorText(int Position) {
  return Format("%d", Position);
}

void tParticleMaskDisplay::UpdateParticleMask(const tUInt16s &Samples, std::int32_t Width, std::int32_t Height,
                                              tUInt16s &ParticleMask) {
  // A failed top-hat must not be taken for these samples' one later.
  topHatOf_ = nullptr;
  topHatSize_ = 0;
  detector_.SetSamples(Samples, Width, Height);
  topHatOf_ = Samples.data();
  topHatSize_ = Samples.size();
  detector_.DetectMask(thresholdFactor_, ParticleMask);
}

void tParticleMaskDisplay::Remask(const tMaskRedSlot &Red) {
  if (Red.Samples == nullptr || Red.ParticleMask == nullptr)
    return;
  // Samples are recognised by address, length and size, not by content: values rewritten in place
  // need UpdateParticleMask, or the old top-hat is used.
  const bool kept = topHatOf_ == Red.Samples->data() && topHatSize_ == Red.Samples->size() &&
                    detector_.Width() == Red.Width && detector_.Height() == Red.Height;
  if (!kept) {
    UpdateParticleMask(*Red.Samples, Red.Width, Red.Height, *Red.ParticleMask);
    return;
  }
  detector_.DetectMask(thresholdFactor_, *Red.ParticleMask);
}

bool tParticleMaskDisplay::SetThresholdFactor(std::uint8_t Value, const tMaskRedSlot &Red) {
  if (Value == thresholdFactor_)
    return false;
  thresholdFactor_ = Value;
  if (!Red.Loaded)
    return false;
  // Done even while the mask is hidden, so SetShowMask can switch it on without a detection.
  Remask(Red);
  return showMask_ && Red.Visible;
}

bool tParticleMaskDisplay::SetShowMask(bool Value) {
  if (Value == showMask_)
    return false;
  showMask_ = Value;
  return true;
}

tMaskRedSlot RedSlotOf(ChannelModel &Channels) {
  const TChannel &red = Channels.Channel(ChannelRed);
  return tMaskRedSlot{red.Loaded,
                      red.Visible,
                      &red.Samples,
                      &Channels.ParticleMask(ChannelRed),
                      Channels.ImageWidth(),
                      Channels.ImageHeight()};
}
