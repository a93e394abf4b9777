#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Channels.h"
#include "CliCommon.h"
#include "qvBasic.h"

/// \brief The image inputs of fociscope-cli's commands, read as the window
/// reads them: page 0 of a file, and the channel options --green, --red and
/// --blue with the background area of --background.

namespace cli {

using tPage = tImagePage;

/// One plane of a file through the window's loader (LoadImagePage): page 0
/// unless `choice` says otherwise; a file the reader refuses is "Failed to
/// open file." with the reason.
tPage ReadFirstPage(const std::string &fileName, const tPlaneChoice &choice = {});

/// The channel options as the commands' --help lists them.
inline const Option GreenOption{"green", "FILE", "The Green channel's image."};
inline const Option RedOption{"red", "FILE", "The Red channel's image."};
inline const Option BlueOption{"blue", "FILE", "The Blue channel's image."};

/// The options that choose a plane of a file: `prefix` "" for --channel,
/// --z and --t, "red" for --red-channel, --red-z and --red-t.
std::vector<Option> PlaneOptions(const std::string &prefix);
/// The plane those options choose (counted from 1 on the command line, from
/// 0 in the result); wrong values are UsageErrors.
tPlaneChoice PlaneChoiceOf(const ParsedArgs &parsed, const std::string &prefix);

/// --green, --red and --blue with their plane options, --image with its
/// options, and --pixel-size, followed by `others`.
std::vector<Option> WithChannelOptions(std::vector<Option> others);

/// Loads the files of --green, --red and --blue, in that order, into their
/// slots with the window's loader, each with its plane options; then the
/// channels of --image into the free slots, in file order; then sets the
/// calibration of --pixel-size. A calibration warning goes to stderr.
void LoadChannelOptions(const ParsedArgs &parsed, ChannelModel &channels);

/// Sets the background of the loaded channels from `area` (inclusive edges)
/// as selecting it in the window would; an area wholly outside the image is
/// a UsageError.
tChannelChange ApplyBackgroundArea(ChannelModel &channels, const TRect &area);

} // namespace cli
