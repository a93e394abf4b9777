#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace fociscope::test {

/// What a shell link fixture records. The strings are stored as given: `Base`
/// and `Suffix` as code-page bytes, the Unicode forms as UTF-16 code units,
/// written only when `Unicode` is set (the larger LinkInfo header).
struct ShellLinkParts {
  std::string Base;
  std::string Suffix;
  bool Unicode = false;
  std::u16string UnicodeBase;
  std::u16string UnicodeSuffix;
  bool WithIdList = true;
  std::uint32_t ExtraFlags = 0;
};

/// A shell link laid out as the format documents it: the 76-byte header, an
/// ID list (opaque bytes, skipped by its size), LinkInfo with a VolumeID and
/// the path strings, no string data, and the terminal extra-data block.
inline std::vector<std::uint8_t> MakeShellLink(const ShellLinkParts &parts) {
  std::vector<std::uint8_t> out;
  auto u16 = [&](std::uint32_t v) {
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out[at + i] = std::uint8_t(v >> (8 * i));
  };

  const std::uint32_t flags =
      (parts.WithIdList ? 0x01u : 0u) | 0x02u /*LinkInfo*/ | 0x80u /*Unicode*/ | parts.ExtraFlags;
  u32(0x4C);
  for (std::uint8_t b :
       {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46})
    out.push_back(b);
  u32(flags);
  u32(0x20);                         // archive attribute
  out.resize(out.size() + 24, 0x11); // three file times
  u32(12345);                        // target size
  u32(0);                            // icon index
  u32(1);                            // SW_SHOWNORMAL
  out.resize(out.size() + 2 + 2 + 4 + 4, 0);

  if (parts.WithIdList) {
    // A root item and a stray item whose bytes look like a LinkInfo: skipping
    // by the declared size must not look inside.
    const std::vector<std::uint8_t> items = {0x14, 0x00, 0x1F, 0x50, 0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A,
                                             0x69, 0x10, 0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D,
                                             0x06, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x00};
    u16(std::uint32_t(items.size()));
    out.insert(out.end(), items.begin(), items.end());
  }

  const std::size_t info = out.size();
  const std::uint32_t headerSize = parts.Unicode ? 0x24 : 0x1C;
  out.resize(info + headerSize, 0);
  put32(info + 4, headerSize);
  put32(info + 8, 0x01); // VolumeIDAndLocalBasePath
  put32(info + 0x0C, std::uint32_t(out.size() - info));
  u32(0x11);       // VolumeID size
  u32(3);          // fixed drive
  u32(0x1234ABCD); // serial
  u32(0x10);       // label offset
  out.push_back(0);
  auto ansi = [&](const std::string &s) {
    const auto at = std::uint32_t(out.size() - info);
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
    return at;
  };
  auto wide = [&](const std::u16string &s) {
    const auto at = std::uint32_t(out.size() - info);
    for (char16_t c : s)
      u16(c);
    u16(0);
    return at;
  };
  put32(info + 0x10, ansi(parts.Base));
  put32(info + 0x18, ansi(parts.Suffix));
  if (parts.Unicode) {
    put32(info + 0x1C, wide(parts.UnicodeBase));
    put32(info + 0x20, wide(parts.UnicodeSuffix));
  }
  put32(info, std::uint32_t(out.size() - info));
  u32(0); // terminal block
  return out;
}

inline void WriteBytes(const std::string &path, const std::vector<std::uint8_t> &bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const std::string &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

} // namespace fociscope::test
