#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// \brief Desktop shortcuts: a dropped shortcut file stands for the file it
/// points to. Two kinds are read, both from their documented layouts: Windows
/// shell links (".lnk") and freedesktop link entries (".desktop" with
/// Type=Link). Nothing here trusts the file: anything that cannot be read
/// gives the empty text. No Qt.

/// True when the name ends in ".lnk" or ".desktop", case ignored.
bool IsShortcutFileName(const std::string &FileName);

/// The absolute path the shortcut file points to. Throws EFOpenError
/// ("Cannot open file "<the shortcut>". <reason>") when the name is not a
/// shortcut's, the file cannot be read (anything but a regular file is
/// refused unopened) or parsed, or its target is not an absolute path or is gone.
std::string ShortcutTarget(const std::string &FileName);

/// ShortcutTarget, or the empty text where that fails.
std::string ResolveShortcut(const std::string &FileName);

/// The local target path recorded in a shell link's bytes (LinkInfo local base
/// path followed by the common path suffix, the Unicode forms where present),
/// as UTF-8; the empty text when the data is not such a link.
std::string ShellLinkTarget(const void *Data, std::size_t Size);

/// The local path of a desktop entry of Type=Link whose URL is a file URL;
/// the empty text otherwise. A leading UTF-8 byte-order mark is skipped. The
/// key may be written "URL[$e]"; its value may then begin, or have its file
/// URL's path begin, with "$HOME" or "~", which stand for the HOME folder.
std::string DesktopLinkTarget(std::string_view Text);

/// The decoded local path of a "file:" URL ("file:///a%20b" gives "/a b"); the
/// empty text for other schemes, remote hosts and malformed escapes.
std::string FileUrlToLocalPath(std::string_view Url);
