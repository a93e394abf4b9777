#include "qvSystem.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "qvStream.h"

namespace {

// Real shortcuts are a few kilobytes; reading more would only let a large file
// that happens to carry the extension claim memory.
constexpr std::size_t MaxShortcutBytes = 1 << 20;

char AsciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size())
    return false;
  text.remove_prefix(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (AsciiLower(text[i]) != suffix[i])
      return false;
  return true;
}

// The extension belongs to the last path component only: "a.lnk/b" is no link.
std::string_view ExtensionOf(std::string_view fileName) {
  const std::size_t slash = fileName.find_last_of('/');
  if (slash != std::string_view::npos)
    fileName.remove_prefix(slash + 1);
  const std::size_t dot = fileName.find_last_of('.');
  return dot == std::string_view::npos ? std::string_view{} : fileName.substr(dot);
}

void AppendUtf8(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The narrow strings of a shell link are in the writer's ANSI code page, which
// the file does not record; Windows-1252 is by far the most common one. Its
// five unassigned bytes map to the C1 controls, as Windows itself maps them.
constexpr char16_t Cp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

/// Bounds-checked little-endian reads over one shell link image.
class tLinkBytes {
public:
  tLinkBytes(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Size() const { return size_; }

  std::optional<std::uint32_t> U16(std::size_t at) const {
    if (at > size_ || size_ - at < 2)
      return std::nullopt;
    return std::uint32_t(data_[at]) | std::uint32_t(data_[at + 1]) << 8;
  }
  std::optional<std::uint32_t> U32(std::size_t at) const {
    if (at > size_ || size_ - at < 4)
      return std::nullopt;
    return std::uint32_t(data_[at]) | std::uint32_t(data_[at + 1]) << 8 | std::uint32_t(data_[at + 2]) << 16 |
           std::uint32_t(data_[at + 3]) << 24;
  }
  bool Equals(std::size_t at, const std::uint8_t *bytes, std::size_t count) const {
    return at <= size_ && size_ - at >= count && std::memcmp(data_ + at, bytes, count) == 0;
  }

  // A NUL-terminated code-page string in [at, end); nullopt when unterminated.
  std::optional<std::string> AnsiString(std::size_t at, std::size_t end) const {
    std::string out;
    for (std::size_t i = at; i < end; ++i) {
      const std::uint8_t c = data_[i];
      if (c == 0)
        return out;
      if (c < 0x80)
        out += static_cast<char>(c);
      else if (c < 0xA0)
        AppendUtf8(out, Cp1252High[c - 0x80]);
      else
        AppendUtf8(out, c);
    }
    return std::nullopt;
  }

  // A NUL-terminated UTF-16LE string in [at, end); lone surrogates become
  // U+FFFD so that the result is always valid UTF-8.
  std::optional<std::string> UnicodeString(std::size_t at, std::size_t end) const {
    std::string out;
    for (std::size_t i = at; i + 1 < end; i += 2) {
      const char32_t unit = char32_t(data_[i]) | char32_t(data_[i + 1]) << 8;
      if (unit == 0)
        return out;
      if (unit >= 0xD800 && unit < 0xDC00 && i + 3 < end) {
        const char32_t next = char32_t(data_[i + 2]) | char32_t(data_[i + 3]) << 8;
        if (next >= 0xDC00 && next < 0xE000) {
          AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
          i += 2;
          continue;
        }
      }
      AppendUtf8(out, (unit >= 0xD800 && unit < 0xE000) ? 0xFFFD : unit);
    }
    return std::nullopt;
  }

private:
  const std::uint8_t *data_;
  std::size_t size_;
};

constexpr std::uint32_t ShellLinkHeaderSize = 0x4C;
constexpr std::uint8_t ShellLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr std::uint32_t HasLinkTargetIDList = 0x01;
constexpr std::uint32_t HasLinkInfo = 0x02;
constexpr std::uint32_t ForceNoLinkInfo = 0x100;
constexpr std::uint32_t VolumeIDAndLocalBasePath = 0x01;
constexpr std::uint32_t LinkInfoMinHeaderSize = 0x1C;
constexpr std::uint32_t LinkInfoUnicodeHeaderSize = 0x24;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int HexValue(char c) {
  return c <= '9' ? c - '0' : (AsciiLower(c) - 'a' + 10);
}

// The escapes a desktop entry's string values may carry.
std::string UnescapeDesktopValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    switch (value[++i]) {
    case 's':
      out += ' ';
      break;
    case 'n':
      out += '\n';
      break;
    case 't':
      out += '\t';
      break;
    case 'r':
      out += '\r';
      break;
    case '\\':
      out += '\\';
      break;
    default:
      out += '\\';
      out += value[i];
    }
  }
  return out;
}

// The length of a home folder reference at the start of Text ("$HOME" or
// "~" followed by '/' or the end), or 0.
std::size_t HomeReferenceLength(std::string_view text) {
  for (std::string_view name : {std::string_view("$HOME"), std::string_view("~")})
    if (text.substr(0, name.size()) == name && (text.size() == name.size() || text[name.size()] == '/'))
      return name.size();
  return 0;
}

// A "[$e]" URL value with its leading home folder reference expanded, at the
// start of the value or of a "file:" URL's path, as a file URL. The home
// folder is written into the URL with the characters a URL gives meaning to
// escaped, so that it comes back unchanged. Without HOME the value is left
// as it is and names no file.
std::string ExpandHome(const std::string &value) {
  const char *home = std::getenv("HOME");
  if (!home || home[0] != '/')
    return value;
  std::string_view rest = value;
  constexpr std::string_view scheme = "file:";
  const bool hasScheme = rest.size() >= scheme.size() && EndsWithNoCase(rest.substr(0, scheme.size()), scheme);
  if (hasScheme)
    rest.remove_prefix(scheme.size());
  const std::size_t length = HomeReferenceLength(rest);
  if (length == 0)
    return value;
  std::string url(scheme);
  for (const char c : std::string_view(home)) {
    if (c == '%' || c == '?' || c == '#')
      url += Format("%%%02X", static_cast<unsigned char>(c));
    else
      url += c;
  }
  url += rest.substr(length);
  return url;
}

std::vector<std::uint8_t> ReadShortcutFile(const std::string &fileName) {
  tFileStream stream(fileName);
  const std::uint64_t size = stream.Size();
  if (size > MaxShortcutBytes)
    return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  bytes.resize(stream.Read(bytes.data(), bytes.size()));
  return bytes;
}

} // namespace

bool IsShortcutFileName(const std::string &FileName) {
  const std::string_view ext = ExtensionOf(FileName);
  return (ext.size() == 4 && EndsWithNoCase(ext, ".lnk")) || (ext.size() == 8 && EndsWithNoCase(ext, ".desktop"));
}

std::string ShortcutTarget(const std::string &FileName) {
  auto fail = [&FileName](const std::string &reason) -> std::string {
    throw EFOpenError(Format("Cannot open file \"%s\". %s", FileName.c_str(), reason.c_str()));
  };
  if (!IsShortcutFileName(FileName))
    return fail("Not a shortcut");
  // An unreadable shortcut file fails here with the system's own reason.
  const std::vector<std::uint8_t> bytes = ReadShortcutFile(FileName);
  std::string target;
  if (EndsWithNoCase(FileName, ".lnk"))
    target = ShellLinkTarget(bytes.data(), bytes.size());
  else
    target = DesktopLinkTarget(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
  // A relative target would be taken against the program's working folder,
  // which has nothing to do with the shortcut; Windows links hold absolute
  // paths, so such a link points nowhere here.
  if (target.empty() || target.front() != '/')
    return fail("Does not point to a local file");
  std::error_code ec;
  if (!std::filesystem::exists(target, ec))
    return fail(Format("Its target \"%s\" does not exist", target.c_str()));
  return target;
}

std::string ResolveShortcut(const std::string &FileName) {
  if (!IsShortcutFileName(FileName))
    return {};
  try {
    return ShortcutTarget(FileName);
  } catch (const std::exception &) {
    return {};
  }
}

std::string ShellLinkTarget(const void *Data, std::size_t Size) {
  const tLinkBytes link(static_cast<const std::uint8_t *>(Data), Data ? Size : 0);
  if (link.U32(0) != ShellLinkHeaderSize || !link.Equals(4, ShellLinkClsid, sizeof ShellLinkClsid))
    return {};
  const std::optional<std::uint32_t> flags = link.U32(20);
  if (!flags)
    return {};

  std::size_t at = ShellLinkHeaderSize;
  if (*flags & HasLinkTargetIDList) {
    const std::optional<std::uint32_t> idListSize = link.U16(at);
    if (!idListSize)
      return {};
    at += 2 + *idListSize;
  }
  if (!(*flags & HasLinkInfo) || (*flags & ForceNoLinkInfo))
    return {};

  const std::optional<std::uint32_t> infoSize = link.U32(at);
  const std::optional<std::uint32_t> headerSize = link.U32(at + 4);
  const std::optional<std::uint32_t> infoFlags = link.U32(at + 8);
  if (!infoSize || !headerSize || !infoFlags || *infoSize < LinkInfoMinHeaderSize ||
      *headerSize < LinkInfoMinHeaderSize || *headerSize > *infoSize || *infoSize > link.Size() - at)
    return {};
  if (!(*infoFlags & VolumeIDAndLocalBasePath))
    return {};
  const std::size_t end = at + *infoSize;
  const bool hasUnicode = *headerSize >= LinkInfoUnicodeHeaderSize;

  // Offsets count from the start of LinkInfo and must point past its header.
  auto stringAt = [&](std::size_t offsetField, bool unicode) -> std::optional<std::string> {
    const std::optional<std::uint32_t> offset = link.U32(at + offsetField);
    if (!offset)
      return std::nullopt;
    if (*offset == 0)
      return std::string{};
    if (*offset < *headerSize || *offset >= *infoSize)
      return std::nullopt;
    return unicode ? link.UnicodeString(at + *offset, end) : link.AnsiString(at + *offset, end);
  };
  auto preferUnicode = [&](std::size_t ansiField, std::size_t unicodeField) -> std::optional<std::string> {
    if (hasUnicode) {
      const std::optional<std::uint32_t> offset = link.U32(at + unicodeField);
      if (offset && *offset != 0)
        return stringAt(unicodeField, true);
    }
    return stringAt(ansiField, false);
  };

  const std::optional<std::string> base = preferUnicode(0x10, 0x1C);
  const std::optional<std::string> suffix = preferUnicode(0x18, 0x20);
  if (!base || !suffix)
    return {};
  return *base + *suffix;
}

std::string DesktopLinkTarget(std::string_view Text) {
  // Editors on some systems begin UTF-8 text with a byte-order mark.
  if (Text.substr(0, 3) == "\xEF\xBB\xBF")
    Text.remove_prefix(3);
  bool inEntry = false;
  std::optional<std::string_view> type;
  std::optional<std::string_view> url;
  bool expand = false;
  while (!Text.empty()) {
    const std::size_t eol = Text.find('\n');
    const std::string_view line = TrimBlanks(Text.substr(0, eol));
    Text.remove_prefix(eol == std::string_view::npos ? Text.size() : eol + 1);
    if (line.empty() || line.front() == '#')
      continue;
    if (line.front() == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!inEntry || eq == std::string_view::npos)
      continue;
    const std::string_view key = TrimBlanks(line.substr(0, eq));
    const std::string_view value = TrimBlanks(line.substr(eq + 1));
    // The first occurrence counts; localised and other keys are not ours.
    // "[$e]" marks a value whose home folder is written as $HOME or ~.
    if (key == "Type" && !type) {
      type = value;
    } else if ((key == "URL" || key == "URL[$e]") && !url) {
      url = value;
      expand = key != "URL";
    }
  }
  if (type != "Link" || !url)
    return {};
  const std::string value = UnescapeDesktopValue(*url);
  return FileUrlToLocalPath(expand ? ExpandHome(value) : value);
}

std::string FileUrlToLocalPath(std::string_view Url) {
  constexpr std::string_view scheme = "file:";
  if (Url.size() < scheme.size())
    return {};
  for (std::size_t i = 0; i < scheme.size(); ++i)
    if (AsciiLower(Url[i]) != scheme[i])
      return {};
  std::string_view rest = Url.substr(scheme.size());
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
      return {};
    const std::string_view host = rest.substr(0, slash);
    // Another machine's path would name a different file here.
    if (!host.empty() && !(host.size() == 9 && EndsWithNoCase(host, "localhost")))
      return {};
    rest.remove_prefix(slash);
  }
  if (rest.empty() || rest.front() != '/')
    return {};
  rest = rest.substr(0, rest.find_first_of("?#"));

  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    // Control characters cannot stand in a URL; a NUL would cut the name short.
    if (static_cast<unsigned char>(rest[i]) < 0x20 || rest[i] == 0x7F)
      return {};
    if (rest[i] != '%') {
      path += rest[i];
      continue;
    }
    if (i + 2 >= rest.size() || !IsHexDigit(rest[i + 1]) || !IsHexDigit(rest[i + 2]))
      return {};
    const char c = static_cast<char>(HexValue(rest[i + 1]) * 16 + HexValue(rest[i + 2]));
    if (c == '\0')
      return {};
    path += c;
    i += 2;
  }
  return path;
}
