/*
 * Turns a TIFF file into 16-bit grey planes, with one of two decoders behind a common header.
 * ReadTiffHeader checks the first bytes and the directories, picks the decoder, works out
 * channels, Z planes, frames and pixel size, and records the choice in OwnReader. ReadTiffPlanes
 * must be given that header for the same stream: it maps every asked channel, Z and time to a
 * page, decodes it with the recorded decoder and merges planes for a Z maximum. Signed and float
 * channels go through two passes, one for the range and one for the conversion. Failures found
 * here leave as EError, mostly through Refuse, which gives them a common first line.
 */
#include "qvTiffFile.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include <tiffio.h>

#include "qvTiffImage.h"

namespace {

// Being [[noreturn]], it can close a function or a catch block without a return value after it, as
// in WithFile.
[[noreturn]] void Refuse(const std::string &reason) {
  throw EError(RefusalMessage(reason));
}

// --- tags of the first page, from either reader -----------------------------

enum : std::uint16_t {
  TagImageDescription = 270,
  TagSamplesPerPixel = 277,
  TagXResolution = 282,
  TagYResolution = 283,
  TagPlanarConfig = 284,
  TagResolutionUnit = 296,
  // The two tile tags are tested for presence alone in OwnReadable: either one keeps a page away
  // from the own reader, whatever its value.
  TagTileWidth = 322,
  TagTileOffsets = 324,
  TagSampleFormat = 339,
  TagStackCalibration = 33628,
};

// Filled by OwnTags or LibtiffTags. OwnTags leaves SamplesPerPixel, Format and Photometric at
// these defaults, which fits because it runs after OwnReadable has demanded one unsigned grey
// sample per pixel. A resolution of 0 means unknown, and the pixel size code tests for that.
struct tTags {
  std::uint32_t Width = 0;
  std::uint32_t Height = 0;
  std::uint16_t Bits = 0;
  std::uint16_t SamplesPerPixel = 1;
  std::uint16_t Format = SAMPLEFORMAT_UINT;
  std::uint16_t Photometric = PHOTOMETRIC_MINISBLACK;
  std::string Description;
  double XResolution = 0;
  double YResolution = 0;
  std::uint16_t ResolutionUnit = RESUNIT_INCH;
};

// --- metadata in the description ------------------------------------------

/// The value of `key=` on a line of an ImageJ description, or empty.
std::string ImageJValue(const std::string &text, const std::string &key) {
  // Goes line by line and compares the key together with its '=', so a longer key that merely
  // begins the same does not match. The first matching line wins. For key "channels", the line
  // "channels=2\r" gives "2".
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    // A last line without a newline runs to the end of the text; `at` then becomes size + 1 and
    // the loop ends.
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(at, end - at);
    if (line.compare(0, key.size() + 1, key + "=") == 0) {
      std::string value = line.substr(key.size() + 1);
      while (!value.empty() && (value.back() == '\r' || value.back() == ' '))
        value.pop_back();
      return value;
    }
    at = end + 1;
  }
  return {};
}

// The range asked for starts at 1, so a count of 0, a negative one or plain text gives the
// fallback, and the upper bound makes the narrowing cast lossless. The layout readers pass 1 as
// fallback, so no dimension they set is 0.
std::int32_t PositiveOr(const std::string &text, std::int32_t fallback) {
  const std::optional<std::int64_t> value = ParseInteger(text, 1, std::numeric_limits<std::int32_t>::max());
  return value ? static_cast<std::int32_t>(*value) : fallback;
}

/// Micrometres per unit of a length unit's name; 0 for none known.
double MicronsPer(std::string unit) {
  // Lowercases byte by byte, through unsigned char because tolower is undefined for negative
  // values. The spellings of micron that follow include raw bytes and an escaped form and all give
  // 1. Callers must treat the final 0 as "no pixel size", not as a factor.
  for (char &c : unit)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (unit == "micron" || unit == "microns" || unit == "um" || unit == "\xc2\xb5m" || unit == "\xce\xbcm" ||
      unit == "\\u00b5m" || unit == "\xb5m")
    return 1;
  if (unit == "nm" || unit == "nanometer" || unit == "nanometre")
    return 1e-3;
  if (unit == "mm" || unit == "millimeter" || unit == "millimetre")
    return 1e3;
  if (unit == "cm" || unit == "centimeter" || unit == "centimetre")
    return 1e4;
  if (unit == "m" || unit == "meter" || unit == "metre")
    return 1e6;
  if (unit == "pm")
    return 1e-6;
  if (unit == "inch" || unit == "in")
    return 25400;
  return 0;
}

// The ampersand entity comes last in the table: done first, "&amp;lt;" would turn into "&lt;" and
// then wrongly into "<". Stepping over the inserted character keeps "&amp;amp;" at "&amp;" rather
// than unescaping it twice. Numeric character references stay as they are.
std::string XmlUnescaped(std::string text) {
  static const std::pair<const char *, const char *> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto &[entity, plain] : entities)
    for (std::size_t at = 0; (at = text.find(entity, at)) != std::string::npos; at += std::strlen(plain))
      text.replace(at, std::strlen(entity), plain);
  return text;
}

/// The attribute `name` of the element that starts at `tag` ("<Pixels ..."),
/// or nullopt.
std::optional<std::string> XmlAttribute(const std::string &xml, std::size_t tag, const std::string &name) {
  // Searches just the text from the tag to the next '>'. A hit counts when a blank stands before
  // the name and '=' follows it, blanks allowed. Looking for "PhysicalSizeX" therefore passes over
  // "PhysicalSizeXUnit", where the next character is 'U', and goes on to the next hit.
  const std::size_t close = xml.find('>', tag);
  const std::string element = xml.substr(tag, close == std::string::npos ? std::string::npos : close - tag);
  for (std::size_t at = 0; (at = element.find(name, at)) != std::string::npos; at += name.size()) {
    const bool wordStart = at > 0 && std::isspace(static_cast<unsigned char>(element[at - 1]));
    std::size_t eq = at + name.size();
    while (eq < element.size() && std::isspace(static_cast<unsigned char>(element[eq])))
      ++eq;
    if (!wordStart || eq >= element.size() || element[eq] != '=')
      continue;
    std::size_t quote = eq + 1;
    while (quote < element.size() && std::isspace(static_cast<unsigned char>(element[quote])))
      ++quote;
    if (quote >= element.size() || (element[quote] != '"' && element[quote] != '\''))
      continue;
    // The value ends at the same kind of quote that opened it, so "'" may stand inside a
    // double-quoted value. Without a closing quote the search gives up instead of trying later
    // hits.
    const std::size_t end = element.find(element[quote], quote + 1);
    if (end == std::string::npos)
      return std::nullopt;
    return XmlUnescaped(element.substr(quote + 1, end - quote - 1));
  }
  return std::nullopt;
}

/// The start of the next element `<name` (followed by a blank, '>' or '/').
std::size_t XmlElement(const std::string &xml, const std::string &name, std::size_t from) {
  // The character after the name is tested so that "<Image" does not match a longer element name
  // such as "<ImageX". A name that ends exactly at the end of the text counts as a match.
  for (std::size_t at = from; (at = xml.find("<" + name, at)) != std::string::npos; ++at) {
    const char next = at + name.size() + 1 < xml.size() ? xml[at + name.size() + 1] : '>';
    if (next == '>' || next == '/' || std::isspace(static_cast<unsigned char>(next)))
      return at;
  }
  return std::string::npos;
}

/// The element name may carry a namespace prefix ("ome:Pixels").
std::size_t OmeElement(const std::string &xml, const std::string &name, std::size_t from) {
  // npos is the largest std::size_t, so the plain comparison picks the earlier of two hits, the
  // single one if just one form occurs, and npos if neither does.
  std::size_t best = XmlElement(xml, name, from);
  const std::size_t prefixed = XmlElement(xml, "ome:" + name, from);
  return prefixed < best ? prefixed : best;
}

// Gives 0 for a missing attribute, text without a leading number, and values that are infinite,
// NaN, zero or negative, so callers need one test, `> 0`. Text after the number is ignored.
double Number(const std::optional<std::string> &text) {
  if (!text)
    return 0;
  char *end = nullptr;
  const double value = std::strtod(text->c_str(), &end);
  return end != text->c_str() && std::isfinite(value) && value > 0 ? value : 0;
}

// What the description says about the pages. ReadOme and ReadImageJ write to it only once they
// have recognised their format, so a failed ReadOme leaves the defaults for ReadImageJ. Given
// stays false when neither matched, and SetLayout then counts pages itself.
struct tLayout {
  std::int32_t Channels = 1; // over the pages, samples of a page apart
  std::int32_t Planes = 1;
  std::int32_t Frames = 1;
  // The dimension that changes fastest from page to page stands first; PageOfPlane builds its
  // strides from left to right. Both readers replace it only by another arrangement of the letters
  // C, Z and T.
  std::string Order = "CZT";
  std::vector<std::string> Names;
  std::optional<tPixelSize> PixelSize;
  bool Given = false;
};

/// OME-XML: the first image's sizes, order, channel names and pixel size.
bool ReadOme(const std::string &xml, std::int32_t samplesPerPixel, tLayout &layout) {
  if (xml.find("<OME") == std::string::npos && xml.find("<ome:OME") == std::string::npos)
    return false;
  const std::size_t pixels = OmeElement(xml, "Pixels", 0);
  if (pixels == std::string::npos)
    return false;
  // SizeC counts samples too, so it is divided by the samples of a page: SizeC 6 with 3 samples
  // per pixel leaves 2 channels over the pages. A SizeC that does not divide evenly is kept whole.
  // samplesPerPixel must not be 0; LibtiffRefusal turns such pages away before this runs.
  const std::int32_t sizeC = PositiveOr(XmlAttribute(xml, pixels, "SizeC").value_or(""), 1);
  layout.Planes = PositiveOr(XmlAttribute(xml, pixels, "SizeZ").value_or(""), 1);
  layout.Frames = PositiveOr(XmlAttribute(xml, pixels, "SizeT").value_or(""), 1);
  // The samples of a page are channels of their own: the pages hold the rest.
  layout.Channels = sizeC % samplesPerPixel == 0 ? sizeC / samplesPerPixel : sizeC;
  // "XYZCT" gives the page order "ZCT". Sorting a copy and comparing it with "CTZ" proves that
  // each of the three letters occurs once; any other text leaves the default order, as a repeated
  // or absent dimension would make PageOfPlane compute wrong pages.
  const std::string order = XmlAttribute(xml, pixels, "DimensionOrder").value_or("XYCZT");
  if (order.size() == 5 && order.compare(0, 2, "XY") == 0) {
    std::string rest = order.substr(2);
    std::string sorted = rest;
    std::sort(sorted.begin(), sorted.end());
    if (sorted == "CTZ")
      layout.Order = rest;
  }
  // Bounds the search for channels at the next Image element, so that names of later images are
  // not collected. Without another image this is npos, which lies beyond any hit. A channel
  // without a name still adds an empty text, because SetLayout compares the number of names with
  // the number of channels.
  const std::size_t end = OmeElement(xml, "Image", pixels + 1);
  for (std::size_t at = pixels; (at = OmeElement(xml, "Channel", at + 1)) != std::string::npos && at < end;)
    layout.Names.push_back(XmlAttribute(xml, at, "Name").value_or(""));
  // A missing unit attribute means micrometres, while an unknown unit gives a factor of 0 and
  // drops the size. PhysicalSizeX 65 with unit "nm" gives 65 * 0.001 = 0.065. Y falls back to the
  // X size when its own value or unit is unusable.
  const double x = Number(XmlAttribute(xml, pixels, "PhysicalSizeX"));
  const double y = Number(XmlAttribute(xml, pixels, "PhysicalSizeY"));
  const double xUnit = MicronsPer(XmlAttribute(xml, pixels, "PhysicalSizeXUnit").value_or("\xc2\xb5m"));
  const double yUnit = MicronsPer(XmlAttribute(xml, pixels, "PhysicalSizeYUnit").value_or("\xc2\xb5m"));
  if (x > 0 && xUnit > 0)
    layout.PixelSize = tPixelSize{x * xUnit, (y > 0 && yUnit > 0) ? y * yUnit : x * xUnit, "ome"};
  layout.Given = true;
  return true;
}

/// ImageJ's description: channels, slices, frames (stored channel fastest,
/// then slices, then frames) and the unit of the resolution tags.
bool ReadImageJ(const std::string &text, const tTags &tags, tLayout &layout) {
  if (text.compare(0, 7, "ImageJ=") != 0)
    return false;
  // The total number of images serves solely as a fallback: "images=10" with no other counts gives
  // 10 planes, but next to "channels=2" it is ignored.
  const std::int32_t images = PositiveOr(ImageJValue(text, "images"), 1);
  layout.Channels = PositiveOr(ImageJValue(text, "channels"), 1);
  layout.Planes = PositiveOr(ImageJValue(text, "slices"), 1);
  layout.Frames = PositiveOr(ImageJValue(text, "frames"), 1);
  // A plain stack says only how many images it has: they are slices.
  if (layout.Channels == 1 && layout.Planes == 1 && layout.Frames == 1)
    layout.Planes = images;
  // Accepts either case, so "zct" becomes "ZCT", and again takes nothing but an arrangement of the
  // three letters.
  const std::string order = ImageJValue(text, "order");
  if (order.size() == 3) {
    std::string upper = order;
    for (char &c : upper)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string sorted = upper;
    std::sort(sorted.begin(), sorted.end());
    if (sorted == "CTZ")
      layout.Order = upper;
  }
  // The resolution tags hold pixels per unit, so the size is the inverse: 5 pixels per micron give
  // 1 / 5 = 0.2 micrometres. The unit comes from the description; the file's ResolutionUnit tag
  // plays no part here.
  const double perUnit = MicronsPer(ImageJValue(text, "unit"));
  if (perUnit > 0 && tags.XResolution > 0)
    layout.PixelSize = tPixelSize{perUnit / tags.XResolution,
                                  perUnit / (tags.YResolution > 0 ? tags.YResolution : tags.XResolution), "imagej"};
  layout.Given = true;
  return true;
}

// The last source of a pixel size, from the baseline resolution tags: 300 pixels per inch give
// 25400 / 300, about 84.7 micrometres. A unit other than inch or centimetre says nothing about
// real size and gives nullopt. Writing `!(x > 0)` turns away NaN as well as 0.
std::optional<tPixelSize> ResolutionPixelSize(const tTags &tags) {
  const double perUnit = tags.ResolutionUnit == RESUNIT_INCH         ? 25400
                         : tags.ResolutionUnit == RESUNIT_CENTIMETER ? 10000
                                                                     : 0;
  if (perUnit == 0 || !(tags.XResolution > 0))
    return std::nullopt;
  return tPixelSize{perUnit / tags.XResolution, perUnit / (tags.YResolution > 0 ? tags.YResolution : tags.XResolution),
                    "tiff"};
}

// --- the own reader's directories --------------------------------------------

std::uint32_t Cardinal(const tIFDItems &items, std::uint16_t tag, std::uint32_t fallback) {
  // Reads the first value of the entry. A missing tag and an unreadable one both give the
  // fallback, so a caller that must tell them apart has to ask HasTag first, as OwnProblem does.
  const std::int32_t at = FindTag(items, tag);
  if (at < 0)
    return fallback;
  try {
    return ItemAsCardinal(items[static_cast<std::size_t>(at)], 0);
  } catch (const EError &) {
    return fallback;
  }
}

// Infinity and NaN become 0 like a missing tag, which the pixel size code takes as unknown.
double Real(const tIFDItems &items, std::uint16_t tag) {
  const std::int32_t at = FindTag(items, tag);
  if (at < 0)
    return 0;
  try {
    const double value = ItemAsDouble(items[static_cast<std::size_t>(at)], 0);
    return std::isfinite(value) ? value : 0;
  } catch (const EError &) {
    return 0;
  }
}

std::string Ascii(const tIFDItems &items, std::uint16_t tag) {
  const std::int32_t at = FindTag(items, tag);
  if (at < 0)
    return {};
  const tIFDItem &item = items[static_cast<std::size_t>(at)];
  // Only the low byte of the field type is compared; 2 is TIFF's ASCII type. The text is cut at
  // its first NUL, and a buffer without one is kept whole.
  if ((item.FieldType & 0xFF) != 2)
    return {};
  std::string text(item.Buffer.begin(), item.Buffer.end());
  return text.substr(0, text.find('\0'));
}

tTags OwnTags(const tIFDItems &items) {
  tTags tags;
  tags.Width = Cardinal(items, TagImageWidth, 0);
  tags.Height = Cardinal(items, TagImageLength, 0);
  tags.Bits = static_cast<std::uint16_t>(Cardinal(items, TagBitsPerSample, 0));
  tags.Description = Ascii(items, TagImageDescription);
  tags.XResolution = Real(items, TagXResolution);
  tags.YResolution = Real(items, TagYResolution);
  tags.ResolutionUnit = static_cast<std::uint16_t>(Cardinal(items, TagResolutionUnit, RESUNIT_INCH));
  return tags;
}

/// Whether the own reader reads the page as it is: one unsigned integer
/// sample per pixel, in strips, uncompressed, grey.
bool OwnReadable(const tIFDItems &items) {
  // Absent tags count as their TIFF defaults, which these fallbacks spell out: compression 1 is
  // none, photometric 0 and 1 are the two grey kinds, sample format 1 is unsigned. The bit depth
  // is not judged here but in OwnProblem, which can give a reason.
  return Cardinal(items, TagCompression, 1) == 1 && Cardinal(items, TagPhotometric, 1) < 2 &&
         Cardinal(items, TagSamplesPerPixel, 1) == 1 && Cardinal(items, TagSampleFormat, 1) == 1 &&
         !HasTag(items, TagTileWidth) && !HasTag(items, TagTileOffsets);
}

/// The stack's spatial calibration: pairs of (id, value) at the entry's
/// offset; ids 4 and 5 point at rationals, 6 at the unit's counted string.
std::optional<tPixelSize> StackCalibration(tStream &stream, const tIFDItems &items, bool swapBytes) {
  const std::int32_t at = FindTag(items, TagStackCalibration);
  if (at < 0)
    return std::nullopt;
  const tIFDItem &item = items[static_cast<std::size_t>(at)];
  // The entry's 32-bit field is the offset of Count pairs, whatever its
  // buffer holds after loading.
  const std::uint64_t start = item.Value;
  // The cap bounds the loop below, since the count comes from the file.
  const std::uint64_t count = std::min<std::uint64_t>(item.Count, 4096);
  // Reads one 32-bit value in host order, or returns false without moving the stream when it would
  // pass the end. Offsets found in the file can thus be followed without ReadBuffer running past
  // the end.
  auto read32 = [&](std::uint64_t position, std::uint32_t &value) {
    if (position + 4 > stream.Size())
      return false;
    stream.SetPosition(position);
    stream.ReadBuffer(&value, 4);
    if (swapBytes)
      value = Swap32(value);
    return true;
  };
  // The caller gets the stream back where it stood, although the loop jumps between the pair
  // table, the rationals and the unit text.
  const std::uint64_t saved = stream.Position();
  double x = 0, y = 0, perUnit = 1;
  bool calibrated = true;
  for (std::uint64_t i = 0; i < count; ++i) {
    std::uint32_t id = 0, value = 0;
    // Pairs take 8 bytes, id first: pair 2 has its id at start + 16 and its value at start + 20. A
    // table cut short by the end of the file ends the loop, and what was gathered so far still
    // counts.
    if (!read32(start + 8 * i, id) || !read32(start + 8 * i + 4, value))
      break;
    if (id == 3)
      calibrated = value != 0;
    // The value is an offset to a numerator and, 4 bytes on, a denominator: 13 and 100 give 0.13.
    // With a denominator of 0 the size stays 0, which means unknown.
    if (id == 4 || id == 5) {
      std::uint32_t numerator = 0, denominator = 0;
      if (read32(value, numerator) && read32(std::uint64_t{value} + 4, denominator) && denominator != 0)
        (id == 4 ? x : y) = static_cast<double>(numerator) / denominator;
    }
    // At the offset stand a 32-bit length and then that many bytes. The length is checked against
    // a limit and the stream's end before the string is filled. An unknown unit sets the factor to
    // 0 and so rejects the whole calibration; without this id the values are taken as micrometres.
    if (id == 6) {
      std::uint32_t length = 0;
      if (read32(value, length) && length < 1024 && std::uint64_t{value} + 4 + length <= stream.Size()) {
        std::string unit(length, '\0');
        stream.SetPosition(std::uint64_t{value} + 4);
        if (length > 0)
          stream.ReadBuffer(unit.data(), length);
        unit = unit.substr(0, unit.find('\0'));
        perUnit = MicronsPer(unit);
      }
    }
  }
  stream.SetPosition(saved);
  // X is the size that must be there; a missing Y is taken to equal it.
  if (!calibrated || !(x > 0) || perUnit == 0)
    return std::nullopt;
  return tPixelSize{x * perUnit, (y > 0 ? y : x) * perUnit, "stk"};
}

// --- libtiff over a stream ---------------------------------------------------

struct tClient {
  tStream *Stream = nullptr;
  std::string Error;
};

tsize_t ClientRead(thandle_t handle, tdata_t buffer, tsize_t size) {
  auto *client = static_cast<tClient *>(handle);
  // tsize_t is signed, and a negative size cast to std::size_t would become enormous. A short
  // count at the end of the stream goes back unchanged, for libtiff to treat as an error.
  if (size <= 0)
    return 0;
  return static_cast<tsize_t>(client->Stream->Read(buffer, static_cast<std::size_t>(size)));
}

// The file is opened for reading; any attempt to write reports failure.
tsize_t ClientWrite(thandle_t, tdata_t, tsize_t) {
  return -1;
}

toff_t ClientSeek(thandle_t handle, toff_t offset, int whence) {
  auto *client = static_cast<tClient *>(handle);
  std::uint64_t base = 0;
  if (whence == SEEK_CUR)
    base = client->Stream->Position();
  else if (whence == SEEK_END)
    base = client->Stream->Size();
  // A negative offset arrives as a large unsigned number, and the sum wraps to the right place:
  // from position 100, an offset of -4 gives 96. SEEK_SET keeps the base at 0.
  const std::uint64_t position = base + offset;
  client->Stream->SetPosition(position);
  return position;
}

// The stream belongs to the caller, so closing the TIFF leaves it open.
int ClientClose(thandle_t) {
  return 0;
}

toff_t ClientSize(thandle_t handle) {
  return static_cast<tClient *>(handle)->Stream->Size();
}

// Returning 0 says the file cannot be mapped, so libtiff gets its data through ClientRead.
int ClientMap(thandle_t, tdata_t *, toff_t *) {
  return 0;
}

void ClientUnmap(thandle_t, tdata_t, toff_t) {
}

int ClientError(TIFF *, void *user, const char *module, const char *format, va_list arguments) {
  auto *client = static_cast<tClient *>(user);
  // Keeps the first message, as later ones tend to be consequences of it. vsnprintf cuts the text
  // to fit the buffer. The non-zero result tells libtiff that the message is dealt with, so its
  // global handler does not print it.
  if (client->Error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    client->Error = text;
    (void)module;
  }
  return 1;
}

// Warnings are dropped, and the non-zero result keeps them from libtiff's global handler too.
int ClientWarning(TIFF *, void *, const char *, const char *, va_list) {
  return 1;
}

/// An open libtiff handle on a stream; its errors are collected, not printed.
class tLibtiff {
public:
  explicit tLibtiff(tStream &stream) {
    client_.Stream = &stream;
    // libtiff reads the header from where the stream stands.
    stream.SetPosition(0);
    // The handlers have to be in the options before the open call, which already reads the header
    // and first directory and can fail with a message. The allocation limit is the stream's size
    // plus 64 MiB. libtiff copies the options, so they can be freed right after opening, before
    // the result is checked.
    TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, &ClientError, &client_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, &ClientWarning, &client_);
    // libtiff's own buffers (strip tables, tag values, compressed strips)
    // never need more than the file holds, plus room for a codec.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(stream.Size() + (std::uint64_t{64} << 20)));
    // In the mode, 'r' is for reading and 'm' turns memory mapping off. When the open fails the
    // constructor throws, the destructor does not run, and there is no handle to close.
    tif_ = TIFFClientOpenExt("image", "rm", &client_, &ClientRead, &ClientWrite, &ClientSeek, &ClientClose, &ClientSize,
                             &ClientMap, &ClientUnmap, options);
    TIFFOpenOptionsFree(options);
    if (!tif_)
      Refuse(Reason("libtiff cannot read the file"));
  }
  ~tLibtiff() {
    if (tif_)
      TIFFClose(tif_);
  }
  // libtiff holds the address of client_, so a copied object would share the handle, close it
  // twice and leave it pointing at another object's member.
  tLibtiff(const tLibtiff &) = delete;
  tLibtiff &operator=(const tLibtiff &) = delete;

  TIFF *Tif() const { return tif_; }
  /// libtiff's first error, or `fallback`.
  std::string Reason(const std::string &fallback) const {
    // Adds the final full stop itself, so the fallback is passed without one: "Page 3 cannot be
    // decoded (strip 1)" becomes that text, a colon, libtiff's message and a full stop.
    return client_.Error.empty() ? fallback + "." : fallback + ": " + client_.Error + ".";
  }

private:
  // Outlives the handle: the destructor body closes tif_ before any member is destroyed, so
  // callbacks made during TIFFClose still find it.
  tClient client_;
  TIFF *tif_ = nullptr;
};

// T must be exactly the type libtiff stores for the tag, because TIFFGetField writes through an
// untyped variable argument and the compiler cannot check it. A wider or narrower T would give a
// wrong value or overwrite memory. The fallback is used when the tag is not set.
template <class T> T Field(TIFF *tif, ttag_t tag, T fallback) {
  T value{};
  return TIFFGetField(tif, tag, &value) == 1 ? value : fallback;
}

tTags LibtiffTags(TIFF *tif) {
  tTags tags;
  tags.Width = Field<std::uint32_t>(tif, TIFFTAG_IMAGEWIDTH, 0);
  tags.Height = Field<std::uint32_t>(tif, TIFFTAG_IMAGELENGTH, 0);
  tags.Bits = Field<std::uint16_t>(tif, TIFFTAG_BITSPERSAMPLE, 1);
  tags.SamplesPerPixel = Field<std::uint16_t>(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  tags.Format = Field<std::uint16_t>(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  tags.Photometric = Field<std::uint16_t>(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  // The pointer refers to libtiff's own memory, which goes when the directory changes; copying it
  // into the string keeps the text valid while LibtiffHeader walks on through the pages.
  char *description = nullptr;
  if (TIFFGetField(tif, TIFFTAG_IMAGEDESCRIPTION, &description) == 1 && description)
    tags.Description = description;
  tags.XResolution = Field<float>(tif, TIFFTAG_XRESOLUTION, 0);
  tags.YResolution = Field<float>(tif, TIFFTAG_YRESOLUTION, 0);
  tags.ResolutionUnit = Field<std::uint16_t>(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  return tags;
}

// For use in messages and the header; a scheme libtiff has no codec for shows as its number.
std::string CompressionName(std::uint16_t scheme) {
  if (scheme == COMPRESSION_NONE)
    return "none";
  if (const TIFFCodec *codec = TIFFFindCODEC(scheme))
    return codec->name;
  return Format("%u", scheme);
}

/// Why libtiff's path cannot decode pages like the current one, or empty.
std::string LibtiffRefusal(TIFF *tif, const tTags &tags) {
  // Tests run from the broadest to the narrowest reason, and the first that applies is the one
  // reported. An empty result is what later code builds on: a bit depth that is a multiple of 8,
  // at least one sample per pixel, and a width and height that are positive and fit the header's
  // signed 32-bit fields.
  const std::uint16_t compression = Field<std::uint16_t>(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  if (!TIFFIsCODECConfigured(compression))
    return Format("The compression %s (%u) cannot be decoded.", CompressionName(compression).c_str(), compression);
  switch (tags.Photometric) {
  case PHOTOMETRIC_MINISWHITE:
  case PHOTOMETRIC_MINISBLACK:
  case PHOTOMETRIC_RGB:
  case PHOTOMETRIC_SEPARATED:
    break;
  // JPEG data passes because libtiff's codec can convert it to RGB while decoding; the callers ask
  // for that with TIFFTAG_JPEGCOLORMODE.
  case PHOTOMETRIC_YCBCR:
    if (compression == COMPRESSION_JPEG)
      break;
    return "Colours stored as YCbCr without JPEG compression are not read.";
  case PHOTOMETRIC_PALETTE:
    return "The image is a palette (indexed colour) image, not grey levels.";
  default:
    return Format("The photometric interpretation %u is not read.", tags.Photometric);
  }
  // The name also serves as the test: nullptr marks a sample format that has no conversion below.
  const char *format = tags.Format == SAMPLEFORMAT_UINT     ? "unsigned"
                       : tags.Format == SAMPLEFORMAT_INT    ? "signed"
                       : tags.Format == SAMPLEFORMAT_IEEEFP ? "float"
                                                            : nullptr;
  if (!format)
    return Format("The sample format %u is not read (only unsigned, signed and float samples are).", tags.Format);
  const bool integer = tags.Format != SAMPLEFORMAT_IEEEFP;
  if ((integer && tags.Bits != 8 && tags.Bits != 16 && tags.Bits != 32) ||
      (!integer && tags.Bits != 32 && tags.Bits != 64))
    return Format("Samples of %u bits (%s) are not read: integers of 8, 16 or 32 bits and floats of 32 or 64 bits are.",
                  tags.Bits, format);
  if (compression == COMPRESSION_JPEG && tags.Bits != 8)
    return Format("JPEG data of %u bits per sample cannot be decoded (8 bits can).", tags.Bits);
  if (tags.SamplesPerPixel == 0)
    return "The page has no samples per pixel.";
  if (tags.Width == 0 || tags.Height == 0)
    return Format("The image is empty (%u x %u).", tags.Width, tags.Height);
  if (tags.Width > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ||
      tags.Height > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
    return Format("The image is too large (%u x %u).", tags.Width, tags.Height);
  return {};
}

// --- conversion to 16 bits ---------------------------------------------------

/// A page's samples of one channel as the file stores them, host order.
/// Held in 16-bit words, so that 16-bit samples become the plane without a
/// copy and 32-bit ones are narrowed in place, as the own reader does.
struct tRawPlane {
  tUInt16s Words;
  std::size_t Size = 0; // bytes
  void Assign(std::size_t bytes) {
    // Rounds an odd byte count up to whole words, so 5 bytes take 3 words. The zero fill means
    // that samples a decoder does not deliver read as 0 instead of leftover memory.
    Words.assign((bytes + 1) / 2, 0);
    Size = bytes;
  }
  // The memory is guaranteed aligned for 16-bit words and no more, which is why RangeOf and MapAll
  // fetch wider values with memcpy rather than through a cast pointer.
  std::uint8_t *Data() { return reinterpret_cast<std::uint8_t *>(Words.data()); }
  const std::uint8_t *Data() const { return reinterpret_cast<const std::uint8_t *>(Words.data()); }
};

// Not 0 for a header from LibtiffHeader, since LibtiffRefusal admits 8, 16, 32 and 64 bits; Extend
// and ConvertPlane divide by it.
std::size_t BytesPerSample(const tTiffHeader &header) {
  return static_cast<std::size_t>(header.Bits / 8);
}

// Widens lo and hi without resetting them, so one range can grow over many planes. The caller
// starts with lo at plus and hi at minus infinity; if no finite value turns up, lo stays above hi,
// and ReadTiffPlanes recognises an empty range by that.
template <class T> void RangeOf(const std::uint8_t *bytes, std::size_t n, double &lo, double &hi) {
  for (std::size_t i = 0; i < n; ++i) {
    T value;
    std::memcpy(&value, bytes + i * sizeof(T), sizeof(T));
    const double v = static_cast<double>(value);
    if (!std::isfinite(v))
      continue;
    lo = v < lo ? v : lo;
    hi = v > hi ? v : hi;
  }
}

/// Widens the range by the finite values of a raw plane.
void Extend(const tTiffHeader &header, const tRawPlane &raw, double &lo, double &hi) {
  // The integer branches read the samples as signed. That fits because ReadTiffPlanes calls this
  // for signed and float channels alone; unsigned data would give a wrong range here.
  const std::size_t n = raw.Size / BytesPerSample(header);
  const std::uint8_t *p = raw.Data();
  if (header.SampleFormat == tSampleFormat::Float) {
    if (header.Bits == 32)
      RangeOf<float>(p, n, lo, hi);
    else
      RangeOf<double>(p, n, lo, hi);
  } else if (header.Bits == 8) {
    RangeOf<std::int8_t>(p, n, lo, hi);
  } else if (header.Bits == 16) {
    RangeOf<std::int16_t>(p, n, lo, hi);
  } else {
    RangeOf<std::int32_t>(p, n, lo, hi);
  }
}

template <class T>
void MapAll(const std::uint8_t *bytes, std::uint16_t *samples, std::size_t n, const tSampleMapping &m) {
  if constexpr (std::is_integral_v<T>) {
    // Exact: (v - lo) * 65535 / (hi - lo) in 64 bits, half up.
    const auto lo = static_cast<std::int64_t>(m.Lo);
    // A channel whose values are all equal has a range of 0. It becomes black throughout, and the
    // test in the loop also keeps the division from dividing by 0.
    const auto range = static_cast<std::int64_t>(m.Hi) - lo;
    for (std::size_t i = 0; i < n; ++i) {
      T value;
      std::memcpy(&value, bytes + i * sizeof(T), sizeof(T));
      if (range <= 0) {
        samples[i] = 0;
        continue;
      }
      // For 32-bit samples the product stays below 2^48, so it fits. Rounding uses the remainder:
      // with lo 0 and hi 2, the value 1 gives 65535 / 2 = 32767 remainder 1, and as 2 * 1 >= 2 it
      // rounds up to 32768. MapSample gives the same for these numbers.
      const std::int64_t scaled = (static_cast<std::int64_t>(value) - lo) * 65535;
      std::int64_t q = scaled / range;
      if (2 * (scaled % range) >= range)
        ++q;
      samples[i] = static_cast<std::uint16_t>(std::clamp<std::int64_t>(q, 0, 65535));
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      T value;
      std::memcpy(&value, bytes + i * sizeof(T), sizeof(T));
      samples[i] = MapSample(static_cast<double>(value), m);
    }
  }
}

/// The one conversion of both decoders: unsigned samples by the own reader's
/// rules (8 and 16 bits as they are, 32 bits narrowed), signed and float ones
/// spread linearly over the channel's range.
tUInt16s ConvertPlane(const tTiffHeader &header, tRawPlane &raw, const std::optional<tSampleMapping> &mapping) {
  // Uses up `raw`: for unsigned 16 and 32 bits its words are moved into the result, so the caller
  // must not read it afterwards.
  const std::size_t n = raw.Size / BytesPerSample(header);
  tUInt16s samples;
  if (header.SampleFormat == tSampleFormat::UInt) {
    if (header.Bits == 8) {
      samples.resize(n);
      WidenSamples8(raw.Data(), samples.data(), n);
      return samples;
    }
    // The narrowed samples fill the first n of the 2n words. The resize cuts off the rest, and
    // shrink_to_fit asks for the unused half of the memory back.
    if (header.Bits == 32) {
      NarrowSamples32(raw.Data(), n);
      raw.Words.resize(n);
      raw.Words.shrink_to_fit();
    }
    return std::move(raw.Words);
  }
  samples.resize(n);
  const std::uint8_t *p = raw.Data();
  // A mapping is required for signed and float samples; dereferencing an empty optional is
  // undefined. ReadTiffPlanes passes nullopt for unsigned samples only, and those have returned
  // above.
  const tSampleMapping &m = *mapping;
  if (header.SampleFormat == tSampleFormat::Float) {
    if (header.Bits == 32)
      MapAll<float>(p, samples.data(), n, m);
    else
      MapAll<double>(p, samples.data(), n, m);
  } else if (header.Bits == 8) {
    MapAll<std::int8_t>(p, samples.data(), n, m);
  } else if (header.Bits == 16) {
    MapAll<std::int16_t>(p, samples.data(), n, m);
  } else {
    MapAll<std::int32_t>(p, samples.data(), n, m);
  }
  return samples;
}

// --- decoding pages with libtiff -----------------------------------------------

/// The most bytes a compressed byte is taken to decode to.
constexpr std::uint64_t DecodedPerStoredByte = 1100;

/// Refuses a page whose decoded size the file cannot justify: no
/// compression holds more than about a thousand bytes in one (deflate's
/// limit), and an uncompressed page no more than its own bytes.
void CheckDecodedSize(TIFF *tif, const tTiffHeader &header, std::uint64_t fileSize, std::int32_t page) {
  // Runs before planes are allocated, so that a few bytes of header cannot demand a huge buffer.
  // Width and height each fit in 31 bits, so their product, tested against MaxPlaneSamples, cannot
  // wrap in 64 bits.
  const std::uint64_t samples = std::uint64_t{static_cast<std::uint32_t>(header.Width)} *
                                static_cast<std::uint32_t>(header.Height) * header.SamplesPerPixel;
  const std::uint64_t bytes = samples * BytesPerSample(header);
  if (static_cast<std::uint64_t>(header.Width) * static_cast<std::uint64_t>(header.Height) > MaxPlaneSamples)
    Refuse(Format("The image is too large for memory: %d x %d samples.", header.Width, header.Height));
  const std::uint16_t compression = Field<std::uint16_t>(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  const std::uint32_t chunks = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  std::uint64_t stored = 0;
  for (std::uint32_t i = 0; i < chunks; ++i) {
    const std::uint64_t offset = TIFFGetStrileOffset(tif, i);
    const std::uint64_t count = TIFFGetStrileByteCount(tif, i);
    // Written as a subtraction because offset + count could wrap past 2^64 and seem to fit. The
    // first test makes sure that the subtraction does not go below 0.
    if (offset > fileSize || count > fileSize - offset)
      Refuse(Format("Page %d is truncated: its %s %u lies beyond the end of the file.", page + 1,
                    TIFFIsTiled(tif) ? "tile" : "strip", i + 1));
    stored += count;
  }
  // An RGB page of 1000 x 1000 pixels with 16 bits needs 6,000,000 bytes. Compressed, at least
  // 5455 stored bytes are asked for, as 5454 * 1100 is 5,999,400. The second condition lets
  // through pages that lack no more than 4096 bytes, and leaves those to libtiff's decoding.
  const std::uint64_t ratio = compression == COMPRESSION_NONE ? 1 : DecodedPerStoredByte;
  if (bytes > stored * ratio && bytes > stored + 4096)
    Refuse(Format("Page %d is truncated: %d x %d samples need %llu bytes, and the file holds %llu for them.", page + 1,
                  header.Width, header.Height, static_cast<unsigned long long>(bytes),
                  static_cast<unsigned long long>(stored)));
}

/// Copies sample `s` of rows of `count` interleaved pixels.
void Deinterleave(const std::uint8_t *from, std::uint8_t *to, std::size_t count, std::size_t samples, std::size_t s,
                  std::size_t size) {
  // `size` is the bytes of one sample and `samples` the number per pixel. With 3 samples and s = 1
  // the source positions are 1, 4, 7 and so on. A single sample per pixel needs no picking and is
  // copied in one block.
  if (samples == 1) {
    std::memcpy(to, from, count * size);
    return;
  }
  if (size == 2) {
    // Both buffers hold 16-bit words at even offsets.
    const auto *source = reinterpret_cast<const std::uint16_t *>(from) + s;
    auto *target = reinterpret_cast<std::uint16_t *>(to);
    for (std::size_t i = 0; i < count; ++i)
      target[i] = source[i * samples];
    return;
  }
  for (std::size_t i = 0; i < count; ++i)
    std::memcpy(to + size * i, from + size * (i * samples + s), size);
}

/// The samples `wanted` of the current page, each as a plane.
std::vector<tRawPlane> DecodePage(const tLibtiff &file, const tTiffHeader &header, std::int32_t page,
                                  const std::vector<std::int32_t> &wanted) {
  // Works on whatever directory is current, so SetPage must have moved there and checked it. The
  // result follows the order of `wanted`, and a sample listed twice gets two planes, which
  // ReadTiffPlanes needs when two choices ask for the same one.
  TIFF *tif = file.Tif();
  const std::size_t size = BytesPerSample(header);
  const auto width = static_cast<std::size_t>(header.Width);
  const auto height = static_cast<std::size_t>(header.Height);
  const auto spp = static_cast<std::size_t>(header.SamplesPerPixel);
  // Contiguous pages hold all samples of a pixel side by side; separate ones keep every sample in
  // strips or tiles of its own. Most of the arithmetic below depends on this flag.
  const bool separate = Field<std::uint16_t>(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == PLANARCONFIG_SEPARATE;
  std::vector<tRawPlane> planes(wanted.size());
  for (tRawPlane &plane : planes)
    plane.Assign(width * height * size);
  // Refuse does not return, so a failed read ends the decoding there. Page and index are shown
  // counted from 1.
  auto fail = [&](const char *what, std::uint32_t index) {
    Refuse(file.Reason(Format("Page %d cannot be decoded (%s %u)", page + 1, what, index + 1)));
  };
  if (TIFFIsTiled(tif)) {
    const auto tileWidth = Field<std::uint32_t>(tif, TIFFTAG_TILEWIDTH, 0);
    const auto tileHeight = Field<std::uint32_t>(tif, TIFFTAG_TILELENGTH, 0);
    if (tileWidth == 0 || tileHeight == 0)
      Refuse("The tiles have no size.");
    // A tile larger than its page and beyond any sensible size is refused
    // before its buffer is allocated.
    const std::uint64_t tileBytes = TIFFTileSize64(tif);
    if (tileBytes == 0 || tileBytes > std::max<std::uint64_t>(width * height * spp * size, std::uint64_t{64} << 20))
      Refuse(Format("The tiles (%u x %u) are larger than the page.", tileWidth, tileHeight));
    tRawPlane tile;
    tile.Assign(static_cast<std::size_t>(tileBytes));
    const std::size_t tileSamples = separate ? 1 : spp;
    for (std::size_t w = 0; w < wanted.size(); ++w) {
      if (!separate && w > 0)
        break; // every sample of a contiguous tile was taken with the first
      for (std::uint32_t y = 0; y < height; y += tileHeight)
        for (std::uint32_t x = 0; x < width; x += tileWidth) {
          const auto sample = static_cast<std::uint16_t>(separate ? wanted[w] : 0);
          const std::uint32_t index = TIFFComputeTile(tif, x, y, 0, sample);
          if (TIFFReadEncodedTile(tif, index, tile.Data(), static_cast<tmsize_t>(tile.Size)) < 0)
            fail("tile", index);
          // Tiles at the right and bottom edges reach beyond the page and are clipped. At width
          // 1000 with tiles of 256, the tile at x = 768 gives 232 columns. The step from row to
          // row inside the tile still uses the full tile width, since the padding is stored as
          // well.
          const std::size_t columns = std::min<std::size_t>(tileWidth, width - x);
          const std::size_t rows = std::min<std::size_t>(tileHeight, height - y);
          for (std::size_t r = 0; r < rows; ++r) {
            const std::uint8_t *from = tile.Data() + r * tileWidth * tileSamples * size;
            for (std::size_t k = 0; k < (separate ? 1 : wanted.size()); ++k) {
              const std::size_t target = separate ? w : k;
              Deinterleave(from, planes[target].Data() + ((y + r) * width + x) * size, columns, tileSamples,
                           separate ? 0 : static_cast<std::size_t>(wanted[k]), size);
            }
          }
        }
    }
    return planes;
  }
  // A missing or oversized value is brought down to the height, so the rounding below cannot
  // overflow and the strip buffer is no larger than the page. With 1000 rows and 300 per strip
  // there are (1000 + 299) / 300 = 4 strips, the last holding 100 rows.
  const auto rowsPerStrip = std::min<std::uint32_t>(Field<std::uint32_t>(tif, TIFFTAG_ROWSPERSTRIP, header.Height),
                                                    static_cast<std::uint32_t>(header.Height));
  const std::uint32_t strips = (static_cast<std::uint32_t>(header.Height) + rowsPerStrip - 1) / rowsPerStrip;
  const std::size_t rowBytes = width * (separate ? 1 : spp) * size;
  // One sample per pixel: strips go straight into the plane.
  if (spp == 1 || separate) {
    for (std::size_t w = 0; w < wanted.size(); ++w) {
      // Separate pages number their strips sample after sample: with 4 strips per sample, sample 2
      // begins at strip 8.
      const std::uint32_t first = separate ? static_cast<std::uint32_t>(wanted[w]) * strips : 0;
      for (std::uint32_t s = 0; s < strips; ++s) {
        const std::size_t row = std::size_t{s} * rowsPerStrip;
        // The last strip is asked for just the rows that remain; a full strip there would write
        // past the end of the plane.
        const std::size_t rows = std::min<std::size_t>(rowsPerStrip, height - row);
        if (TIFFReadEncodedStrip(tif, first + s, planes[w].Data() + row * rowBytes,
                                 static_cast<tmsize_t>(rows * rowBytes)) < 0)
          fail("strip", first + s);
      }
    }
    return planes;
  }
  // One buffer for a whole strip, used again for the next. All wanted samples are taken from a
  // strip before it is overwritten, so a page is decompressed once however many are wanted.
  tRawPlane strip;
  strip.Assign(rowsPerStrip * rowBytes);
  for (std::uint32_t s = 0; s < strips; ++s) {
    const std::size_t row = std::size_t{s} * rowsPerStrip;
    const std::size_t rows = std::min<std::size_t>(rowsPerStrip, height - row);
    if (TIFFReadEncodedStrip(tif, s, strip.Data(), static_cast<tmsize_t>(rows * rowBytes)) < 0)
      fail("strip", s);
    const std::size_t count = rows * width;
    // Gives the same result as the general loop below, and applies only when the samples are
    // wanted in exactly this order.
    if (size == 2 && spp == 3 && wanted == std::vector<std::int32_t>{0, 1, 2}) {
      // The usual RGB file taken whole: one pass over the strip.
      const std::uint16_t *from = strip.Words.data();
      std::uint16_t *red = planes[0].Words.data() + row * width;
      std::uint16_t *green = planes[1].Words.data() + row * width;
      std::uint16_t *blue = planes[2].Words.data() + row * width;
      for (std::size_t i = 0; i < count; ++i) {
        red[i] = from[3 * i];
        green[i] = from[3 * i + 1];
        blue[i] = from[3 * i + 2];
      }
      continue;
    }
    for (std::size_t k = 0; k < wanted.size(); ++k)
      Deinterleave(strip.Data(), planes[k].Data() + row * width * size, count, spp, static_cast<std::size_t>(wanted[k]),
                   size);
  }
  return planes;
}

/// Goes to page `page` and checks that it has the first page's layout.
void SetPage(const tLibtiff &file, const tTiffHeader &header, std::int32_t page, std::uint64_t fileSize) {
  TIFF *tif = file.Tif();
  // Skips the call when the page is already current, as TIFFSetDirectory would read the directory
  // again.
  if (TIFFCurrentDirectory(tif) != static_cast<tdir_t>(page) && !TIFFSetDirectory(tif, static_cast<tdir_t>(page)))
    Refuse(file.Reason(Format("Page %d cannot be read", page + 1)));
  tTags tags = LibtiffTags(tif);
  if (tags.Photometric == PHOTOMETRIC_YCBCR) {
    // Has to be set after moving to the page and before its data is decoded, since moving resets
    // it. Samples then arrive as RGB, which the changed tag copy reflects for the check below.
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    tags.Photometric = PHOTOMETRIC_RGB;
  }
  const std::string refusal = LibtiffRefusal(tif, tags);
  if (!refusal.empty())
    Refuse(page == 0 ? refusal : Format("Page %d: %s", page + 1, refusal.c_str()));
  // DecodePage sizes its planes and steps through rows with the header's numbers, so a page with
  // other dimensions, depth or sample count would be written to wrong places.
  if (static_cast<std::int32_t>(tags.Width) != header.Width ||
      static_cast<std::int32_t>(tags.Height) != header.Height || tags.Bits != header.Bits ||
      tags.SamplesPerPixel != header.SamplesPerPixel)
    Refuse(Format("Page %d (%u x %u, %u x %u bits) differs from page 1 (%d x %d, %d x %d bits).", page + 1, tags.Width,
                  tags.Height, tags.SamplesPerPixel, tags.Bits, header.Width, header.Height, header.SamplesPerPixel,
                  header.Bits));
  CheckDecodedSize(tif, header, fileSize, page);
}

// --- the header ----------------------------------------------------------------

/// Puts the file's dimensions into the header: the description's when they
/// fit the pages, otherwise pages as Z planes (all alike) and samples as
/// channels.
void SetLayout(tTiffHeader &header, const tTags &tags, bool pagesAlike, const std::optional<tPixelSize> &stack) {
  // OME-XML has precedence, and ImageJ's text is tried only when ReadOme returns false.
  tLayout layout;
  if (!ReadOme(tags.Description, header.SamplesPerPixel, layout))
    ReadImageJ(tags.Description, tags, layout);
  const std::int64_t needed = std::int64_t{layout.Channels} * std::int64_t{layout.Planes} * std::int64_t{layout.Frames};
  // The described layout may use fewer pages than there are, but not more. With 30 pages, 3
  // channels of 10 slices fit, while 2 channels of 20 slices need 40 and are ignored, which gives
  // 30 planes. A layout of one page is accepted even when pages differ, because then only the
  // first is addressed.
  if (layout.Given && needed <= header.Pages && (needed == 1 || pagesAlike)) {
    header.Channels = layout.Channels * header.SamplesPerPixel;
    header.Planes = layout.Planes;
    header.Frames = layout.Frames;
    header.Order = layout.Order;
  } else {
    header.Channels = header.SamplesPerPixel;
    header.Planes = pagesAlike ? header.Pages : 1;
    header.Frames = 1;
    header.Order = "CZT";
  }
  // The list has one entry per channel, empty where no name is known. Names from the description
  // count only if there are as many as channels; an RGB page described by a single channel element
  // falls through to the colour names.
  header.ChannelNames.assign(static_cast<std::size_t>(header.Channels), "");
  if (layout.Names.size() == static_cast<std::size_t>(header.Channels))
    header.ChannelNames = layout.Names;
  else if (header.SamplesPerPixel == 3 && header.Channels == 3 && tags.Photometric == PHOTOMETRIC_RGB)
    header.ChannelNames = {"Red", "Green", "Blue"};
  // Order of preference: the description, then the stack's calibration, then the plain resolution
  // tags.
  header.PixelSize = layout.PixelSize ? layout.PixelSize : stack ? stack : ResolutionPixelSize(tags);
}

/// Why the own reader would refuse page `page`, in plain words; empty when
/// it finds nothing wrong before reading the samples.
std::string OwnProblem(tStream &stream, const tIFDItems &items, std::int32_t page) {
  // The required tags are tested first because the code further down uses the results of FindTag
  // as indexes without testing for -1.
  static const std::pair<std::uint16_t, const char *> required[] = {{TagImageWidth, "ImageWidth"},
                                                                    {TagImageLength, "ImageLength"},
                                                                    {TagBitsPerSample, "BitsPerSample"},
                                                                    {TagStripOffsets, "StripOffsets"},
                                                                    {TagStripByteCounts, "StripByteCounts"}};
  const std::string where = page == 0 ? std::string() : Format("Page %d: ", page + 1);
  for (const auto &[tag, name] : required)
    if (!HasTag(items, tag))
      return where + Format("The tag %s (%u) is missing.", name, tag);
  const std::uint64_t width = Cardinal(items, TagImageWidth, 0);
  const std::uint64_t height = Cardinal(items, TagImageLength, 0);
  const std::uint32_t bits = Cardinal(items, TagBitsPerSample, 0);
  if (width == 0 || height == 0)
    return where + Format("The image is empty (%llu x %llu).", static_cast<unsigned long long>(width),
                          static_cast<unsigned long long>(height));
  // Rounds up to whole bytes: 12 bits take 2 bytes and pass, 24 bits take 3 and are refused, and a
  // depth of 0 gives 0 and is refused too.
  const std::uint64_t bytes = (std::uint64_t{bits} + 7) / 8;
  if (bytes != 1 && bytes != 2 && bytes != 4)
    return where + Format("Samples of %u bits are not read (8, 16 and 32 bits are).", bits);
  if (width * height * bytes > stream.Size())
    return where + Format("The image data is truncated: %llu x %llu samples of %llu bytes need more than the file's "
                          "%llu bytes.",
                          static_cast<unsigned long long>(width), static_cast<unsigned long long>(height),
                          static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(stream.Size()));
  const tIFDItem &offsets = items[static_cast<std::size_t>(FindTag(items, TagStripOffsets))];
  const tIFDItem &counts = items[static_cast<std::size_t>(FindTag(items, TagStripByteCounts))];
  try {
    // Stops at the shorter of the two tables. Strips with a count of 0 hold nothing, so their
    // offset is not judged, and the bounds test subtracts so that it cannot wrap.
    for (std::uint32_t i = 0; i < offsets.Count && i < counts.Count; ++i) {
      const std::uint64_t offset = ItemAsCardinal(offsets, i);
      const std::uint64_t count = ItemAsCardinal(counts, i);
      if (count != 0 && (offset > stream.Size() || count > stream.Size() - offset))
        return where + Format("Strip %u is truncated: it ends beyond the end of the file.", i + 1);
    }
  } catch (const EError &e) {
    return where + Format("The strip tables cannot be read (%s).", e.what());
  }
  if (width > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ||
      height > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
    return where + Format("The image is too large (%llu x %llu).", static_cast<unsigned long long>(width),
                          static_cast<unsigned long long>(height));
  return {};
}

// Called after a read has failed, to find words for it. If the checks see nothing wrong, a general
// sentence is used, so the message is not left empty.
std::string OwnRefusal(tStream &stream, const tIFDItems &items, std::int32_t page) {
  const std::string problem = OwnProblem(stream, items, page);
  return !problem.empty() ? problem
                          : (page == 0 ? "" : Format("Page %d: ", page + 1)) + "The image data cannot be read.";
}

tTiffHeader LibtiffHeader(tStream &stream) {
  tLibtiff file(stream);
  TIFF *tif = file.Tif();
  tTiffHeader header;
  // ReadTiffPlanes follows this flag, so the planes are read by the decoder that counted the
  // pages.
  header.OwnReader = false;
  tTags tags = LibtiffTags(tif);
  // The same switch to RGB that SetPage makes for decoding. Here it lets the page pass as colour,
  // and SetLayout can then name its channels.
  if (tags.Photometric == PHOTOMETRIC_YCBCR &&
      Field<std::uint16_t>(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) == COMPRESSION_JPEG) {
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    tags.Photometric = PHOTOMETRIC_RGB;
  }
  const std::string refusal = LibtiffRefusal(tif, tags);
  if (!refusal.empty())
    Refuse(refusal);
  header.Width = static_cast<std::int32_t>(tags.Width);
  header.Height = static_cast<std::int32_t>(tags.Height);
  header.Bits = tags.Bits;
  header.SamplesPerPixel = tags.SamplesPerPixel;
  header.SampleFormat = tags.Format == SAMPLEFORMAT_INT      ? tSampleFormat::Int
                        : tags.Format == SAMPLEFORMAT_IEEEFP ? tSampleFormat::Float
                                                             : tSampleFormat::UInt;
  header.Compression = CompressionName(Field<std::uint16_t>(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE));
  // Pages alike in size, samples and type can be planes of one stack.
  bool alike = true;
  std::int32_t pages = 1;
  // Reading on moves the current directory, so the compression and tags of the first page had to
  // be taken before. The loop ends at the last directory or at one libtiff cannot read, and pages
  // from there on are not counted.
  while (TIFFReadDirectory(tif) == 1) {
    ++pages;
    const tTags next = LibtiffTags(tif);
    alike = alike && next.Width == tags.Width && next.Height == tags.Height && next.Bits == tags.Bits &&
            next.SamplesPerPixel == tags.SamplesPerPixel && next.Format == tags.Format;
  }
  header.Pages = pages;
  SetLayout(header, tags, alike, std::nullopt);
  return header;
}

} // namespace

const char *SampleFormatName(tSampleFormat Format) {
  switch (Format) {
  case tSampleFormat::Int:
    return "int";
  case tSampleFormat::Float:
    return "float";
  default:
    return "uint";
  }
}

std::string RefusalMessage(const std::string &Reason) {
  return "Failed to open file.\n" + Reason;
}

// Maps Lo to 0 and Hi to 65535, rounding half up: with Lo -100 and Hi 900, the value 400 gives
// 32767.5 and becomes 32768. NaN gives 0, and so does every value when the range is empty or
// constant. Minus infinity ends at 0 through the clamp.
std::uint16_t MapSample(double Value, const tSampleMapping &Mapping) {
  if (std::isnan(Value) || !(Mapping.Hi > Mapping.Lo))
    return 0;
  if (Value == std::numeric_limits<double>::infinity())
    return 65535;
  double scaled = std::floor((Value - Mapping.Lo) * 65535.0 / (Mapping.Hi - Mapping.Lo) + 0.5);
  // Doubles far apart overflow the difference; halved, every term stays finite.
  if (!std::isfinite(scaled))
    scaled = std::floor((Value / 2 - Mapping.Lo / 2) / (Mapping.Hi / 2 - Mapping.Lo / 2) * 65535.0 + 0.5);
  // Converting NaN to an integer is undefined, and the clamp would let it through.
  if (std::isnan(scaled))
    return 0;
  return static_cast<std::uint16_t>(std::clamp(scaled, 0.0, 65535.0));
}

// Leaves by one of three ways: BigTIFF goes straight to libtiff, classic files the own reader
// cannot handle follow after their directories were read, and the rest get their header here.
// Every refusal comes before any pixel is decoded.
tTiffHeader ReadTiffHeader(tStream &Stream) {
  if (Stream.Size() == 0)
    Refuse("The file is empty (0 bytes).");
  std::uint8_t start[4] = {};
  Stream.SetPosition(0);
  const std::size_t got = Stream.Read(start, sizeof start);
  Stream.SetPosition(0);
  const bool little = got >= 2 && start[0] == 'I' && start[1] == 'I';
  const bool big = got >= 2 && start[0] == 'M' && start[1] == 'M';
  if (!little && !big)
    Refuse("It is not a TIFF file: it does not start with \"II\" or \"MM\".");
  if (got < 4)
    Refuse(Format("The file is too short for a TIFF header (%zu bytes).", got));
  // The two version bytes are put together in the order the first two announce: 2A 00 after "II"
  // and 00 2A after "MM" both give 42.
  const unsigned version = little ? start[2] | start[3] << 8 : start[3] | start[2] << 8;
  if (version == 43)
    return LibtiffHeader(Stream);
  if (version != 42)
    Refuse(Format("It is not a TIFF file: its version is %u, not 42 (or 43 for BigTIFF).", version));
  // The smallest classic file has an 8-byte header and a 2-byte entry count.
  if (Stream.Size() < 10)
    Refuse(Format("The file is too short for a TIFF header (%llu bytes).",
                  static_cast<unsigned long long>(Stream.Size())));

  tIFDirectories directories;
  bool swapBytes = false;
  try {
    ReadDirectories(Stream, directories, swapBytes);
  } catch (const EReadError &) {
    throw EError("Stream read error\nThe file ends inside its directory chain.");
  }
  if (directories.empty())
    Refuse("The file holds no image directory.");
  try {
    LoadDirectoryValues(Stream, directories, swapBytes);
  } catch (const EReadError &) {
    Refuse("A tag's values lie beyond the end of the file.");
  } catch (const EError &e) {
    Refuse(e.what());
  }
  const tIFDItems &first = directories.front().Items;
  // Refused whichever decoder would read the pages.
  if (HasTag(first, TagConfocalInfo))
    Refuse("The file carries confocal-microscope information (tag 34412), which is not read.");
  // In a stack all planes hang on the first directory, so the others are not consulted. In a plain
  // file one page that the own reader cannot take sends the whole file to libtiff, so the two
  // decoders do not mix within a file.
  const bool stack = HasTag(first, TagStackPlanes);
  bool own = OwnReadable(first);
  if (!stack)
    for (const tIFDirectory &directory : directories)
      own = own && OwnReadable(directory.Items);
  if (!own && !stack)
    return LibtiffHeader(Stream);
  // Reached with a false result only by stacks, which are refused here instead of being passed to
  // libtiff.
  if (!OwnReadable(first))
    Refuse("The stack's planes are compressed, in colour or not unsigned integers.");

  tTiffHeader header;
  const tTags tags = OwnTags(first);
  // The own reader's checks of page 0, with their reasons, before any pixel is read.
  if (const std::string problem = OwnProblem(Stream, first, 0); !problem.empty())
    Refuse(problem);
  header.Width = static_cast<std::int32_t>(tags.Width);
  header.Height = static_cast<std::int32_t>(tags.Height);
  // For a stack the entry's Count is the number of planes; otherwise every directory is a page.
  // The value is limited to what the header's signed field can hold.
  const std::uint64_t pages =
      stack ? first[static_cast<std::size_t>(FindTag(first, TagStackPlanes))].Count : directories.size();
  header.Pages = static_cast<std::int32_t>(std::min<std::uint64_t>(pages, std::numeric_limits<std::int32_t>::max()));
  if (header.Pages == 0)
    Refuse("The stack has no planes.");
  const std::uint32_t bits = Cardinal(first, TagBitsPerSample, 0);
  // Depths between the usual ones are rounded up to their container, so 12 bits are reported as
  // 16. OwnProblem has already refused 0 bits, 17 to 24 bits and more than 32.
  header.Bits = bits <= 8 ? 8 : bits <= 16 ? 16 : 32;
  bool alike = true;
  if (!stack)
    for (const tIFDirectory &directory : directories)
      alike = alike && Cardinal(directory.Items, TagImageWidth, 0) == tags.Width &&
              Cardinal(directory.Items, TagImageLength, 0) == tags.Height &&
              Cardinal(directory.Items, TagBitsPerSample, 0) == bits;
  SetLayout(header, tags, alike, stack ? StackCalibration(Stream, first, swapBytes) : std::nullopt);
  Stream.SetPosition(0);
  return header;
}

// Adds index times stride, the first letter of Order running fastest. With order "CZT", 2
// channels, 5 planes and one sample per pixel, channel 1, Z 3, T 2 is page 1 + 3 * 2 + 2 * 10 =
// 27, counted from 0. Channels of the same page share its number; the caller finds the sample with
// Channel % SamplesPerPixel. Indexes are not checked, and one out of range would land on another
// plane's page.
std::int32_t PageOfPlane(const tTiffHeader &Header, std::int32_t Channel, std::int32_t Z, std::int32_t T) {
  const std::int32_t pageChannels = Header.Channels / Header.SamplesPerPixel;
  std::int32_t page = 0, stride = 1;
  for (char dimension : Header.Order) {
    const std::int32_t index = dimension == 'C' ? Channel / Header.SamplesPerPixel : dimension == 'Z' ? Z : T;
    const std::int32_t size = dimension == 'C' ? pageChannels : dimension == 'Z' ? Header.Planes : Header.Frames;
    page += index * stride;
    stride *= size;
  }
  return page;
}

namespace {

/// The own reader's pages of one file, its directories read once for all
/// the planes asked: each page as ReadTiffImage gives it.
class tOwnPages {
public:
  // Reads the directories again, because the header does not carry them. Stream and header are
  // held by reference and must outlive the object.
  tOwnPages(tStream &stream, const tTiffHeader &header) : stream_(stream), header_(header) {
    ReadDirectories(stream_, directories_, swapBytes_);
    LoadDirectoryValues(stream_, directories_, swapBytes_);
    stack_ = !directories_.empty() && HasTag(directories_.front().Items, TagStackPlanes);
  }

  tUInt16s Page(std::int32_t page) {
    // For a stack the number selects a plane within the first directory, otherwise a directory of
    // its own, so only the second case is bounded by the number of directories.
    if (directories_.empty() || page >= header_.Pages ||
        (!stack_ && page >= static_cast<std::int32_t>(directories_.size())))
      Refuse(Format("Page %d is missing.", page + 1));
    const tIFDItems &items = directories_[stack_ ? 0 : static_cast<std::size_t>(page)].Items;
    tUInt16s samples;
    bool ok = false;
    // An exception and a false result are treated alike: OwnRefusal looks at the page again and
    // supplies the reason.
    try {
      ok = stack_ ? ReadStackPlane(stream_, items, static_cast<std::uint32_t>(page), samples, swapBytes_)
                  : ReadTiffPage(stream_, items, swapBytes_, samples);
    } catch (const EError &) {
      ok = false;
    }
    if (!ok)
      Refuse(OwnRefusal(stream_, items, page));
    // Planes of one result must agree in size, since MaxInto goes through them in step.
    const std::uint32_t width = Cardinal(items, TagImageWidth, 0), height = Cardinal(items, TagImageLength, 0);
    if (static_cast<std::int32_t>(width) != header_.Width || static_cast<std::int32_t>(height) != header_.Height)
      Refuse(Format("Page %d (%u x %u) differs in size from page 1 (%d x %d).", page + 1, width, height, header_.Width,
                    header_.Height));
    // A stack plane whose strips do not fill it.
    if (samples.size() != static_cast<std::size_t>(width) * height)
      Refuse(Format("Plane %d is truncated.", page + 1));
    return samples;
  }

private:
  tStream &stream_;
  const tTiffHeader &header_;
  tIFDirectories directories_;
  bool swapBytes_ = false;
  bool stack_ = false;
};

// Both planes must have equal length; the loop is bounded by the first alone.
void MaxInto(tUInt16s &into, const tUInt16s &plane) {
  for (std::size_t i = 0; i < into.size(); ++i)
    into[i] = plane[i] > into[i] ? plane[i] : into[i];
}

// PageOfPlane relies on these ranges. ZMaximum is let through as the one Z value that is not an
// index. Messages count from 1, while the choices count from 0.
void CheckChoice(const tTiffHeader &header, const tPlaneChoice &choice) {
  if (choice.Channel < 0 || choice.Channel >= header.Channels)
    Refuse(Format("The file has %d channel%s; channel %d was asked for.", header.Channels,
                  header.Channels == 1 ? "" : "s", choice.Channel + 1));
  if (choice.Z != ZMaximum && (choice.Z < 0 || choice.Z >= header.Planes))
    Refuse(Format("The file has %d Z plane%s; plane %d was asked for.", header.Planes, header.Planes == 1 ? "" : "s",
                  choice.Z + 1));
  if (choice.T < 0 || choice.T >= header.Frames)
    Refuse(Format("The file has %d frame%s; frame %d was asked for.", header.Frames, header.Frames == 1 ? "" : "s",
                  choice.T + 1));
}

} // namespace

std::vector<tTiffPlane> ReadTiffPlanes(tStream &Stream, const tTiffHeader &Header,
                                       const std::vector<tPlaneChoice> &Choices) {
  // All choices are checked before anything is decoded, so one bad choice fails the whole call
  // without partial results. The results come in the order of the choices.
  for (const tPlaneChoice &choice : Choices)
    CheckChoice(Header, choice);
  if (static_cast<std::uint64_t>(Header.Width) * static_cast<std::uint64_t>(Header.Height) > MaxPlaneSamples)
    Refuse(Format("The image is too large for memory: %d x %d samples.", Header.Width, Header.Height));
  std::vector<tTiffPlane> result(Choices.size());
  for (tTiffPlane &plane : result) {
    plane.Width = Header.Width;
    plane.Height = Header.Height;
  }
  // The Z planes each choice takes.
  auto planesOf = [&](const tPlaneChoice &choice) {
    std::vector<std::int32_t> zs;
    if (choice.Z == ZMaximum)
      for (std::int32_t z = 0; z < Header.Planes; ++z)
        zs.push_back(z);
    else
      zs.push_back(choice.Z);
    return zs;
  };
  // Adds a decoded 16-bit plane to the result of choice `k`.
  auto take = [&](std::size_t k, tUInt16s plane) {
    // An empty Samples marks the first plane, which is moved in; later ones are merged by maximum.
    // This works because width and height are not 0, so a taken plane is not empty.
    if (result[k].Samples.empty())
      result[k].Samples = std::move(plane);
    else
      MaxInto(result[k].Samples, plane);
  };

  if (Header.OwnReader) {
    tOwnPages pages(Stream, Header);
    // Goes choice by choice, so a page asked for twice is read twice. Only one decoded page is
    // held beside the results.
    for (std::size_t k = 0; k < Choices.size(); ++k)
      for (std::int32_t z : planesOf(Choices[k]))
        take(k, pages.Page(PageOfPlane(Header, Choices[k].Channel, z, Choices[k].T)));
    Stream.SetPosition(0);
    return result;
  }

  tLibtiff file(Stream);
  // Signed and float samples: the range of every plane of the channel first.
  const bool mapped = Header.SampleFormat != tSampleFormat::UInt;
  std::vector<tSampleMapping> mappings(Choices.size());
  // Pages may share their strips: what one read decodes is bounded by what
  // the file's bytes can hold, twice over for the range of signed and float
  // channels, so that a small file cannot make it decode without end.
  const std::uint64_t budget = (2 * Choices.size() + 2) * DecodedPerStoredByte * (Stream.Size() + 4096);
  std::uint64_t decoded = 0;
  // The one way to a decoded page here: it moves to the page and checks it, then charges the page
  // to the budget, and only then allocates and decodes.
  auto decode = [&](std::int32_t page, const std::vector<std::int32_t> &samples) {
    SetPage(file, Header, page, Stream.Size());
    decoded += std::uint64_t{static_cast<std::uint32_t>(Header.Width)} * static_cast<std::uint32_t>(Header.Height) *
               BytesPerSample(Header) * samples.size();
    if (decoded > budget)
      Refuse("The pages claim more data than the file holds.");
    return DecodePage(file, Header, page, samples);
  };
  if (mapped) {
    // The range covers every Z plane and frame of the channel, not just the ones chosen, so that
    // planes read in separate calls share one scale and can be compared.
    for (std::size_t k = 0; k < Choices.size(); ++k) {
      double lo = std::numeric_limits<double>::infinity();
      double hi = -lo;
      const std::int32_t sample = Choices[k].Channel % Header.SamplesPerPixel;
      for (std::int32_t t = 0; t < Header.Frames; ++t)
        for (std::int32_t z = 0; z < Header.Planes; ++z)
          for (const tRawPlane &raw : decode(PageOfPlane(Header, Choices[k].Channel, z, t), {sample}))
            Extend(Header, raw, lo, hi);
      // If no finite value was found, lo is still above hi. The range 0 to 0 then makes MapSample
      // return 0 for everything. The mapping also goes into the result, so the caller can relate
      // the 16-bit values to the stored ones.
      mappings[k] = lo <= hi ? tSampleMapping{lo, hi} : tSampleMapping{0, 0};
      result[k].Mapping = mappings[k];
    }
  }
  // Each page once, with every sample asked of it.
  std::vector<std::pair<std::int32_t, std::size_t>> uses; // page, choice
  for (std::size_t k = 0; k < Choices.size(); ++k)
    for (std::int32_t z : planesOf(Choices[k]))
      uses.emplace_back(PageOfPlane(Header, Choices[k].Channel, z, Choices[k].T), k);
  // Brings uses of the same page together and visits the pages in ascending order. Stability keeps
  // the choices of a page in their given order, so channels 0, 1 and 2 of an RGB page arrive as
  // samples {0, 1, 2}, which DecodePage handles in its quick pass.
  std::stable_sort(uses.begin(), uses.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  for (std::size_t at = 0; at < uses.size();) {
    const std::int32_t page = uses[at].first;
    std::vector<std::int32_t> samples;
    std::vector<std::size_t> choices;
    // Both lists grow together: choices[i], samples[i] and later raws[i] belong to the same use.
    for (; at < uses.size() && uses[at].first == page; ++at) {
      choices.push_back(uses[at].second);
      samples.push_back(Choices[uses[at].second].Channel % Header.SamplesPerPixel);
    }
    std::vector<tRawPlane> raws = decode(page, samples);
    for (std::size_t i = 0; i < choices.size(); ++i)
      take(choices[i],
           ConvertPlane(Header, raws[i], mapped ? std::optional<tSampleMapping>(mappings[choices[i]]) : std::nullopt));
  }
  return result;
}

namespace {

/// Runs `read` on the file, naming it where the reason needs the file: an
/// empty file and a failed allocation.
template <class Read> auto WithFile(const std::string &FileName, Read read) {
  // Both exceptions are caught because a container reports a size beyond its maximum as
  // length_error, not as bad_alloc. The stream is local, so what `read` returns must not refer to
  // it. Other errors pass through unchanged.
  try {
    tFileStream stream(FileName);
    if (stream.Size() == 0)
      Refuse(Format("\"%s\" is empty (0 bytes).", FileName.c_str()));
    return read(stream);
  } catch (const std::bad_alloc &) {
    Refuse(Format("There is not enough memory to read \"%s\".", FileName.c_str()));
  } catch (const std::length_error &) {
    Refuse(Format("There is not enough memory to read \"%s\".", FileName.c_str()));
  }
}

} // namespace

tTiffHeader ReadImageFileHeader(const std::string &FileName) {
  return WithFile(FileName, [](tStream &stream) { return ReadTiffHeader(stream); });
}

// Opens the file anew, so the header must come from ReadImageFileHeader for the same file; page
// numbers, sizes and the choice of decoder are taken from it.
std::vector<tTiffPlane> ReadImageFilePlanes(const std::string &FileName, const tTiffHeader &Header,
                                            const std::vector<tPlaneChoice> &Choices) {
  return WithFile(FileName, [&](tStream &stream) { return ReadTiffPlanes(stream, Header, Choices); });
}

// Reads header and plane from a single opening of the file. `Header` may be null. It is filled
// before the plane is read, so it holds the file's header even if the choice is then refused.
tTiffPlane ReadImageFilePlane(const std::string &FileName, const tPlaneChoice &Choice, tTiffHeader *Header) {
  return WithFile(FileName, [&](tStream &stream) {
    const tTiffHeader header = ReadTiffHeader(stream);
    if (Header)
      *Header = header;
    // One choice gives exactly one result, so front() exists, and the move spares a copy of the
    // samples.
    return std::move(ReadTiffPlanes(stream, header, {Choice}).front());
  });
}
