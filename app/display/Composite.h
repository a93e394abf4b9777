#pragma once

#include <cstdint>

#include <QImage>

#include "ChannelComposite.h"
#include "Channels.h"
#include "qvROIDraw.h" // AreaAverageScaled

/// The composite's pixel format: 0xFFRRGGBB words, so each pixel's bytes lie
/// in memory as blue, green, red, then an unused 0xFF.
constexpr QImage::Format CompositeFormat = QImage::Format_RGB32;

/// Renders the composite of the loaded, visible channels into `Composite`,
/// reusing its memory when it is not shared and has the right size. With
/// ShowMask, a Red channel whose ParticleMask covers the image shows the mask.
/// The pixels are RenderComposite's, the overlay's composite.
void RenderCompositeImage(const TChannels &Channels, std::int32_t Width, std::int32_t Height, bool ShowMask,
                          QImage &Composite);

/// The composite at view scale: an exact copy at scale 1, else the size
/// rounded (ties to even) and area-averaged; null when a side would be 0.
QImage ScaleToView(const QImage &Source, double Scale);
