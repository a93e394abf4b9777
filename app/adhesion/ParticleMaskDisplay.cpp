/*
 * Keeps the Red mask in step with its samples and the threshold factor, and asks for a redraw when
 * the shown picture is affected. A track bar move sets the caption, then the factor, which remasks
 * through the detector.
 */
#include "ParticleMaskDisplay.h"

std::uint8_t tParticleMaskDisplay::FactorOfPosition(int Position) {
  // Clamping keeps the result within 8 bits: position 4 gives 50, and 25 is taken as 20 and gives
  // 210.
  const int position = Min(Max(Position, MinPosition), MaxPosition);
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
  // Recorded once the top-hat is complete, so it stays reusable even if the mask step below fails.
  topHatOf_ = Samples.data();
  topHatSize_ = Samples.size();
  detector_.DetectMask(thresholdFactor_, ParticleMask);
}

void tParticleMaskDisplay::Remask(const tMaskRedSlot &Red) {
  if (Red.Samples == nullptr || Red.ParticleMask == nullptr)
    return;
  // Compares address and sizes, not contents: samples overwritten in place need a call to
  // UpdateParticleMask.
  const bool kept = topHatOf_ == Red.Samples->data() && topHatSize_ == Red.Samples->size() &&
                    detector_.Width() == Red.Width && detector_.Height() == Red.Height;
  if (!kept) {
    UpdateParticleMask(*Red.Samples, Red.Width, Red.Height, *Red.ParticleMask);
    return;
  }
  detector_.DetectMask(thresholdFactor_, *Red.ParticleMask);
}

void tParticleMaskDisplay::SetThresholdFactor(std::uint8_t Value) {
  if (Value == thresholdFactor_)
    return;
  // Stored before the slot is asked for, so a later load uses the new factor.
  thresholdFactor_ = Value;
  if (!hooks_.RedSlot)
    return;
  const tMaskRedSlot red = hooks_.RedSlot();
  if (!red.Loaded)
    return;
  Remask(red);
  if (showMask_ && red.Visible && hooks_.RenderComposite)
    hooks_.RenderComposite();
}

void tParticleMaskDisplay::TrackBar1Change(int Position) {
  // The label follows the track bar even when the new mask fails.
  if (hooks_.SetFactorText)
    hooks_.SetFactorText(FactorText(Position));
  SetThresholdFactor(FactorOfPosition(Position));
}

void tParticleMaskDisplay::SetShowMask(bool Value) {
  if (Value == showMask_)
    return;
  showMask_ = Value;
  // Told before rendering, so the composite draws with the new state.
  if (hooks_.ShowMaskChanged)
    hooks_.ShowMaskChanged(Value);
  if (hooks_.RenderComposite)
    hooks_.RenderComposite();
}

void tParticleMaskDisplay::acShowMaskExecute() {
  SetShowMask(!showMask_);
}
