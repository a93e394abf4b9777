#pragma once

#include <cstdint>

#include "Channels.h"

/// \brief Sets a slot's subtracted background directly, for tests of what is
/// measured with it; a selected area would need samples of exactly that mean.
struct tChannelModelProbe {
  static void SetSubtractedBackground(ChannelModel &Model, int Index, std::uint16_t Level) {
    Model.channels_[static_cast<std::size_t>(Index)].SubtractedBackground = Level;
  }
};
