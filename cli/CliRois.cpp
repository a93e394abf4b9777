/*
 * Opens a ROI file against the size of the loaded image and sends its notes to stderr, which keeps
 * stdout for results.
 */
#include "CliRois.h"

#include <iostream>

namespace cli {

tRoiSet ReadRoiOption(const std::string &fileName, const ChannelModel &channels) {
  // Checked first, as the image's width and height are needed to open the file.
  if (channels.LoadCount() == 0)
    throw EError("No opened image.");
  tRoiSet rois = OpenRoiFile(fileName, channels.ImageWidth(), channels.ImageHeight());
  NoteRoiFile(rois.SizeNote(fileName, channels.ImageWidth(), channels.ImageHeight()));
  NoteSkippedRois(fileName, rois.SkippedSummary());
  return rois;
}

void NoteRoiFile(const std::string &note) {
  if (!note.empty())
    std::cerr << note << "\n";
}

void NoteSkippedRois(const std::string &fileName, const std::string &skipped) {
  if (!skipped.empty())
    std::cerr << fileName << ": " << skipped << "\n";
}

} // namespace cli
