#pragma once

#include <cstdint>
#include <vector>

#include "Channels.h"
#include "FocalAdhesionReport.h"

/// What the focal adhesion report reads of a channel model: the three slots,
/// the image size and the decimal separator, borrowed, with the threshold
/// factor and the cell outlines in drawing order. The window and the command
/// line build it here alike.
tFAInput FocalAdhesionInputOf(const ChannelModel &Channels, std::uint8_t ThresholdFactor,
                              std::vector<tFACellBoundary> CellBoundaries);
