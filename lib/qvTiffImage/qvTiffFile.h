#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qvBasic.h"
#include "qvStream.h"

/// \brief A microscope image file as channels, Z planes and T frames: the
/// header first (size, dimensions, sample type, names, calibration), the
/// pixels after, as 16-bit planes. Files the own reader (ReadTiffImage)
/// reads are read by it, byte for byte; every other TIFF (compressed, tiled,
/// BigTIFF, several samples per pixel, signed or float samples) through
/// libtiff. Every refusal is an EError whose first line is "Failed to open
/// file." and whose second line says why.

enum class tSampleFormat : std::uint8_t { UInt, Int, Float };

/// The name of a sample format in the information: "uint", "int", "float".
const char *SampleFormatName(tSampleFormat Format);

/// Micrometres per pixel, and where the file said so ("tiff", "imagej", "ome",
/// "stk"), or "user" when set by hand.
struct tPixelSize {
  double X = 0;
  double Y = 0;
  std::string Source;
  bool operator==(const tPixelSize &) const = default;
};

/// The dimensions of the file as its pages hold them.
struct tTiffHeader {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  /// Directories of a TIFF, planes of a stack.
  std::int32_t Pages = 0;
  std::int32_t Channels = 1;
  /// Z.
  std::int32_t Planes = 1;
  /// T.
  std::int32_t Frames = 1;
  std::int32_t Bits = 0;
  tSampleFormat SampleFormat = tSampleFormat::UInt;
  /// libtiff's name of the compression, "none" for none.
  std::string Compression = "none";
  /// One per channel; empty where the file names none.
  std::vector<std::string> ChannelNames;
  std::optional<tPixelSize> PixelSize;

  // Where a plane lies.
  /// Read by ReadTiffImage; otherwise through libtiff.
  bool OwnReader = true;
  std::int32_t SamplesPerPixel = 1;
  /// The page dimensions 'C', 'Z', 'T', fastest first.
  std::string Order = "CZT";
};

/// Z as the maximum-intensity projection over every plane.
inline constexpr std::int32_t ZMaximum = -1;

/// One plane to read, counted from 0: channel, Z plane (or ZMaximum), frame.
struct tPlaneChoice {
  std::int32_t Channel = 0;
  std::int32_t Z = 0;
  std::int32_t T = 0;
};

/// How signed and float samples were spread over 0..65535: Lo became 0 and
/// Hi 65535.
struct tSampleMapping {
  double Lo = 0;
  double Hi = 0;
};

/// One plane as the channels hold it.
struct tTiffPlane {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  tUInt16s Samples;
  /// Set for signed and float samples.
  std::optional<tSampleMapping> Mapping;
};

/// The largest plane read, in samples: larger ones are refused before any
/// allocation, as too large for memory.
inline constexpr std::uint64_t MaxPlaneSamples = std::uint64_t{1} << 31;

/// The header; throws EError ("Failed to open file." and the reason), or
/// "Stream read error" with a reason when the file ends inside its
/// directory chain.
tTiffHeader ReadTiffHeader(tStream &Stream);

/// The planes asked for, each decoded once however many are asked of one
/// page. A choice outside the header's dimensions is refused.
std::vector<tTiffPlane> ReadTiffPlanes(tStream &Stream, const tTiffHeader &Header,
                                       const std::vector<tPlaneChoice> &Choices);

/// The page that holds channel `Channel`'s plane Z of frame T.
std::int32_t PageOfPlane(const tTiffHeader &Header, std::int32_t Channel, std::int32_t Z, std::int32_t T);

/// The message of a refusal: "Failed to open file." and, on a second line, why.
std::string RefusalMessage(const std::string &Reason);

/// \brief The image-file loader the window and fociscope-cli share: the file
/// by its name, regular files only. An empty file, and a memory failure,
/// name the file in the reason.
tTiffHeader ReadImageFileHeader(const std::string &FileName);
std::vector<tTiffPlane> ReadImageFilePlanes(const std::string &FileName, const tTiffHeader &Header,
                                            const std::vector<tPlaneChoice> &Choices);
/// Header and one plane.
tTiffPlane ReadImageFilePlane(const std::string &FileName, const tPlaneChoice &Choice, tTiffHeader *Header = nullptr);

/// Linear spread of signed or float values: v -> (v - Lo) * 65535 / (Hi - Lo)
/// rounded half up; NaN and -inf give 0, +inf 65535, Lo = Hi gives 0.
std::uint16_t MapSample(double Value, const tSampleMapping &Mapping);
