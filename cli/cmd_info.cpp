/*
 * Reports the layout of one image file, either as two tab-separated lines about page 0 or, with
 * --json, as a single JSON object. The short form reads the first page; the JSON form reads the
 * header and goes on to the planes only when the samples are not unsigned integers. The JSON is
 * assembled by hand as a string, so texts pass through JsonString and doubles through JsonNumber,
 * while whole numbers are added directly.
 */
#include <charconv>
#include <iostream>
#include <string>

#include "CliCommon.h"
#include "CliInput.h"
#include "qvTiffFile.h"

namespace {

std::string JsonString(const std::string &text) {
  std::string out = "\"";
  for (const char c : text) {
    // Where char is signed, a UTF-8 byte such as 0xC2 would be negative and pass for a control
    // character.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      out += Format("\\u%04x", byte);
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The shortest text that reads back as the same double.
std::string JsonNumber(double value) {
  char text[32];
  // to_chars writes no terminating zero, so the text ends at result.ptr; the shortest form of a
  // double needs at most 24 characters.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// The header as one JSON object; for signed and float samples the spread
// of each channel's values over 16 bits as well, which takes every plane.
std::string InfoJson(const std::string &file, const tTiffHeader &header) {
  std::string json = "{";
  json += "\"width\":" + std::to_string(header.Width);
  json += ",\"height\":" + std::to_string(header.Height);
  json += ",\"pages\":" + std::to_string(header.Pages);
  json += ",\"channels\":" + std::to_string(header.Channels);
  json += ",\"planes\":" + std::to_string(header.Planes);
  json += ",\"frames\":" + std::to_string(header.Frames);
  json += ",\"bits\":" + std::to_string(header.Bits);
  json += ",\"sample_format\":" + JsonString(SampleFormatName(header.SampleFormat));
  json += ",\"compression\":" + JsonString(header.Compression);
  json += ",\"channel_names\":[";
  for (std::size_t i = 0; i < header.ChannelNames.size(); ++i) {
    json += i ? "," : "";
    json += JsonString(header.ChannelNames[i]);
  }
  json += "],\"pixel_size\":";
  if (header.PixelSize)
    json += "{\"x\":" + JsonNumber(header.PixelSize->X) + ",\"y\":" + JsonNumber(header.PixelSize->Y) +
            ",\"unit\":\"\xc2\xb5m\",\"source\":" + JsonString(header.PixelSize->Source) + "}";
  else
    json += "null";
  json += ",\"sample_mapping\":";
  if (header.SampleFormat == tSampleFormat::UInt) {
    json += "null";
  } else {
    std::vector<tPlaneChoice> choices;
    choices.reserve(static_cast<std::size_t>(header.Channels));
    for (std::int32_t c = 0; c < header.Channels; ++c)
      choices.push_back(tPlaneChoice{c, 0, 0});
    // Mapping is read below without a test, so this branch relies on each plane of a signed or
    // float file having one.
    const std::vector<tTiffPlane> planes = ReadImageFilePlanes(file, header, choices);
    json += "[";
    // Appended piece by piece: GCC 12 warns falsely on the chained "+".
    for (std::size_t i = 0; i < planes.size(); ++i) {
      json += i ? "," : "";
      json += "{\"lo\":";
      json += JsonNumber(planes[i].Mapping->Lo);
      json += ",\"hi\":";
      json += JsonNumber(planes[i].Mapping->Hi);
      json += "}";
    }
    json += "]";
  }
  return json + "}\n";
}

// Page 0 of a file, as the window's loader reads it, or the whole header.
int RunInfo(const cli::ParsedArgs &args) {
  const std::string file = cli::OneFile(args);
  if (args.Has("--json")) {
    // The object is complete before anything is printed, so an exception while reading leaves
    // stdout empty.
    std::cout << InfoJson(file, ReadImageFileHeader(file));
    return 0;
  }
  const cli::tPage page = cli::ReadFirstPage(file);
  std::cout << "width\theight\tpages\n" << page.Width << '\t' << page.Height << '\t' << page.PageCount << '\n';
  return 0;
}

const cli::Registrar reg{{.name = "info",
                          .synopsis = "info [--json] FILE",
                          .description = "Prints the width and height of page 0 of FILE and the number of pages; "
                                         "with --json, every dimension, the sample type and the calibration.",
                          .options = {{"json", "", "Prints one JSON object."}},
                          .arguments = {{"FILE", "", "A TIFF or STK file."}},
                          .run = &RunInfo}};

} // namespace
