#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "qvBasic.h"
#include "qvStream.h"

/// \brief Reads one grey page of an uncompressed TIFF file, or one plane of an
/// STK stack, as unsigned 16-bit samples. Format failures give a false
/// result; only a broken header or directory chain escapes, as the stream's
/// own read error.

/// Type codes of directory entries; a code is looked at by its low byte only.
constexpr int TiffTypeCount = 13;
/// Names used by the conversion error, codes 0 to 12.
extern const char *const TiffTypeNames[TiffTypeCount];
/// Bytes per value, codes 0 to 12.
extern const std::uint8_t TiffTypeSizes[TiffTypeCount];
/// The name of a type code; "Unknown" for codes above 12.
const char *TiffTypeName(std::uint16_t FieldType);

/// One directory entry. `Value` holds the raw 32-bit field (in host order)
/// until the values are loaded; after that a buffered entry has its values in
/// `Buffer` (host order) and an unbuffered one keeps its single value in `Value`.
struct tIFDItem {
  std::uint16_t Tag = 0;
  std::uint16_t FieldType = 0;
  std::uint32_t Count = 0;
  std::uint32_t Value = 0;
  std::vector<std::uint8_t> Buffer;
};
using tIFDItems = std::vector<tIFDItem>;

struct tIFDirectory {
  std::uint32_t Offset = 0;
  tIFDItems Items;
};
using tIFDirectories = std::vector<tIFDirectory>;

/// Tags the reader consults.
enum : std::uint16_t {
  TagImageWidth = 256,
  TagImageLength = 257,
  TagBitsPerSample = 258,
  TagCompression = 259,
  TagPhotometric = 262,
  TagStripOffsets = 273,
  TagStripByteCounts = 279,
  TagStackPlanes = 33629,
  TagConfocalInfo = 34412,
};

/// Page `PageIndex` (a plane of a stack) as Width x Height samples. Samples is
/// empty after any failure. Throws EReadError when the file ends inside its
/// header's directory chain.
bool ReadTiffImage(tStream &Stream, std::int32_t PageIndex, tUInt16s &Samples, std::int32_t &Width,
                   std::int32_t &Height, std::int32_t &PageCount);

/// Header and directory chain, values not loaded. A chain that returns to a
/// directory already read ends there.
bool ReadDirectories(tStream &Stream, tIFDirectories &Directories, bool &SwapBytes);
/// One directory's entries at the stream's position, in host order.
void ReadDirectoryItems(tStream &Stream, tIFDItems &Items, bool SwapBytes);
void LoadDirectoryValues(tStream &Stream, tIFDirectories &Directories, bool SwapBytes);
void LoadItemValues(tStream &Stream, tIFDItems &Items, bool SwapBytes);
void FreeItems(tIFDItems &Items);
void FreeDirectories(tIFDirectories &Directories);

/// True when the entry's values live in a buffer rather than in `Value`.
bool IsBufferedItem(const tIFDItem &Item);

std::int32_t FindTag(const tIFDItems &Items, std::uint16_t Tag);
bool HasTag(const tIFDItems &Items, std::uint16_t Tag);

std::uint32_t ItemAsCardinal(const tIFDItem &Item, std::uint32_t Index);
std::int32_t ItemAsInteger(const tIFDItem &Item, std::uint32_t Index);
double ItemAsDouble(const tIFDItem &Item, std::uint32_t Index);
/// ItemAsCardinal of the entry with `Tag`; "Tag %d not found." when absent.
std::uint32_t TagValue(const tIFDItems &Items, std::uint16_t Tag, std::uint32_t Index);

/// Copies the strips of one directory, in order, into `Destination`. Bytes
/// beyond its end are dropped; a strip outside the file raises EReadError.
bool ReadStrips(tStream &Stream, const tIFDItems &Items, std::span<std::uint8_t> Destination);
bool ReadTiffPage(tStream &Stream, const tIFDItems &Items, bool SwapBytes, tUInt16s &Samples);
bool ReadStackPlane(tStream &Stream, const tIFDItems &Items, std::uint32_t PlaneIndex, tUInt16s &Samples,
                    bool SwapBytes);

std::uint16_t Swap16(std::uint16_t Value);
std::uint32_t Swap32(std::uint32_t Value);
/// In place, each element of `Data` (N elements of 2, 4 or 8 bytes).
void SwapArray16(void *Data, std::size_t N);
void SwapArray32(void *Data, std::size_t N);
void SwapArray64(void *Data, std::size_t N);
/// Samples[i] := Bytes[i], without scaling.
void WidenSamples8(const std::uint8_t *Bytes, std::uint16_t *Samples, std::size_t N);
/// Converts N unsigned 32-bit values at `Values` to 16 bits, writing them over
/// the start of the same buffer.
void NarrowSamples32(void *Values, std::size_t N);
