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

using tPage = tImagePage;

/// Page 0 of a file through the window's loader (LoadImagePage).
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
