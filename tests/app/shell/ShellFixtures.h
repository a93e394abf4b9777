#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <QDir>
#include <QTemporaryDir>

#include "TiffWriter.h"

/// \brief Small 16-bit images written by libtiff, so the window loads files
/// from an independent writer; they live in a folder of the test's own.
class tTiffFixtures {
public:
  std::string Path(const char *Name) const { return dir_.filePath(Name).toStdString(); }

  /// Samples Base + (x + y) * Step.
  std::string Write16(const char *Name, int Width, int Height, int Base = 100, int Step = 40) const {
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height));
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        samples[static_cast<std::size_t>(y * Width + x)] = static_cast<std::uint16_t>(Base + (x + y) * Step);
    return WriteSamples(Name, Width, Height, samples);
  }

  /// Width x Height samples, row-major, one strip per row.
  std::string WriteSamples(const char *Name, int Width, int Height, const std::vector<std::uint16_t> &Samples) const {
    if (Samples.size() != static_cast<std::size_t>(Width) * static_cast<std::size_t>(Height))
      std::abort();
    return fociscope::test::WriteTiff16(Path(Name), Width, Height, Samples);
  }

  /// A file no reader takes for a TIFF.
  std::string WriteText(const char *Name) const {
    const std::string path = Path(Name);
    std::FILE *file = std::fopen(path.c_str(), "wb");
    std::fputs("this is not an image\n", file);
    std::fclose(file);
    return path;
  }

private:
  QTemporaryDir dir_;
};
