#pragma once

#include <cstdint>
#include <string>

#include "Channels.h"
#include "CliCommon.h"
#include "qvBasic.h"

/// \brief The image inputs of fociscope-cli's commands, read as the window
/// reads them: page 0 of a file, and the channel options --green, --red and
/// --blue with the background area of --background.

namespace cli {

struct tPage {
  tUInt16s Samples;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t PageCount = 0;
};

/// Page 0 of a file; a file the reader refuses is "Failed to open file.".
tPage ReadFirstPage(const std::string &fileName);

/// The channel options as the commands' --help lists them.
inline const Option GreenOption{"green", "FILE", "The Green channel's image."};
inline const Option RedOption{"red", "FILE", "The Red channel's image."};
inline const Option BlueOption{"blue", "FILE", "The Blue channel's image."};

/// Loads the files of --green, --red and --blue, in that order, into their
/// slots with the window's loader.
void LoadChannelOptions(const ParsedArgs &parsed, ChannelModel &channels);

/// Sets the background of the loaded channels from `area` (inclusive edges)
/// as selecting it in the window would; an area wholly outside the image is
/// a UsageError.
void ApplyBackgroundArea(ChannelModel &channels, const TRect &area);

} // namespace cli
