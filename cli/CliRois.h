#pragma once

#include <string>

#include "Channels.h"
#include "RoiFiles.h"

/// \brief The ROI file of --rois: ours, a single ImageJ ".roi" or a
/// RoiSet.zip, read for the loaded image as the window opens it.

namespace cli {

/// Reads the ROI file for the loaded channels' image and notes on stderr
/// what it skipped and, when the file records another image size, both sizes. "No opened image." without a loaded
/// channel; a faulty file is its ERoiFileError, naming the file and the line or entry.
tRoiSet ReadRoiOption(const std::string &fileName, const ChannelModel &channels);

/// Notes a warning on the ROI file on stderr, if there is one.
void NoteRoiFile(const std::string &note);

/// Notes on stderr what was skipped of the ROI file, if anything.
void NoteSkippedRois(const std::string &fileName, const std::string &skipped);

} // namespace cli
