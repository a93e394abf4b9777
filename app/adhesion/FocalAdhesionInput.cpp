/*
 * Gathers a channel model's slots, image size and separator into the report's input. Sample planes
 * are held by address, so the model must keep them in place until the report is built; the outline
 * list is moved in.
 */
#include "FocalAdhesionInput.h"

#include <utility>

tFAInput FocalAdhesionInputOf(const ChannelModel &Channels, std::uint8_t ThresholdFactor,
                              std::vector<tFACellBoundary> CellBoundaries) {
  tFAInput input;
  for (int index = 0; index < ChannelCount; ++index) {
    const TChannel &channel = Channels.Channel(index);
    input.Channels[static_cast<std::size_t>(index)] = {channel.Loaded, channel.Name, &channel.Samples,
                                                       channel.SubtractedBackground};
  }
  input.ImageWidth = Channels.ImageWidth();
  input.ImageHeight = Channels.ImageHeight();
  input.CellBoundaries = std::move(CellBoundaries);
  input.ThresholdFactor = ThresholdFactor;
  input.DecimalSeparator = Channels.DecimalSeparator();
  return input;
}
