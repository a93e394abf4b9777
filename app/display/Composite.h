#pragma once

#include <cstdint>

#include <QImage>

#include "Channels.h"

/// The composite's pixel format: 0xFFRRGGBB words, so each pixel's bytes lie
/// in memory as blue, green, red, then an unused 0xFF.
constexpr QImage::Format CompositeFormat = QImage::Format_RGB32;

/// \brief Which channel fills each colour component, -1 for none.
struct tComponentSources {
  int Red = -1;
  int Green = -1;
  int Blue = -1;
  friend bool operator==(const tComponentSources &, const tComponentSources &) = default;
};

/// The assignment table: each loaded and visible channel in its own colour,
/// a single one as grey.
tComponentSources AssignComponents(const TChannels &Channels);

/// The 8-bit value of every 16-bit level: 0 at or below Lo, else 255 at or
/// above Hi, else (v - Lo) * 255 div (Hi - Lo).
void BuildDisplayTable(std::uint16_t Lo, std::uint16_t Hi, std::uint8_t *Table);

/// Renders the composite of the loaded, visible channels into `Composite`,
/// reusing its memory when it is not shared and has the right size. With
/// ShowMask, a Red channel whose ParticleMask covers the image shows the mask.
void RenderCompositeImage(const TChannels &Channels, std::int32_t Width, std::int32_t Height, bool ShowMask,
                          QImage &Composite);

/// Area-averaged reduction of a composite to Width x Height: each target
/// pixel is the mean of the source area it covers, rounded (ties to even).
QImage AreaAverageScaled(const QImage &Source, int Width, int Height);

/// The composite at view scale: an exact copy at scale 1, else the size
/// rounded (ties to even) and area-averaged; null when a side would be 0.
QImage ScaleToView(const QImage &Source, double Scale);
