#include "CliInput.h"

#include "qvStream.h"
#include "qvTiffImage.h"

namespace cli {

tPage ReadFirstPage(const std::string &fileName) {
  return LoadImagePage(fileName);
}

void LoadChannelOptions(const ParsedArgs &parsed, ChannelModel &channels) {
  const char *options[ChannelCount] = {"--green", "--red", "--blue"};
  for (int i = 0; i < ChannelCount; ++i)
    if (parsed.Has(options[i]))
      channels.LoadChannel(parsed.Get(options[i]), i);
}

void ApplyBackgroundArea(ChannelModel &channels, const TRect &area) {
  if (area.Right < 0 || area.Bottom < 0 || area.Left > channels.ImageWidth() - 1 ||
      area.Top > channels.ImageHeight() - 1)
    throw UsageError(Format("--background %d,%d,%d,%d lies wholly outside the %d x %d image", area.Left, area.Top,
                            area.Right, area.Bottom, channels.ImageWidth(), channels.ImageHeight()));
  channels.SetBackgroundFromRect(area);
}

} // namespace cli
