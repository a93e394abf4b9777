#include "CliRois.h"

#include <iostream>

namespace cli {

tRoiSet ReadRoiOption(const std::string &fileName, const ChannelModel &channels) {
  if (channels.LoadCount() == 0)
    throw EError("No opened image.");
  tRoiSet rois = OpenRoiFile(fileName, channels.ImageWidth(), channels.ImageHeight());
  const std::string skipped = rois.SkippedSummary();
  if (!skipped.empty())
    std::cerr << fileName << ": " << skipped << "\n";
  return rois;
}

} // namespace cli
