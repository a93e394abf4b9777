#include "RoiFiles.h"
#include "RoiFilesPrivate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qvStream.h"

namespace {

// Far above any ROI file a person or ImageJ writes; keeps a stray image or
// archive from being read whole into memory.
constexpr std::uint64_t MaxRoiFileBytes = 256u << 20;

// The size test keeps the iterator arithmetic below from starting before the text.
bool EndsWithNoCase(const std::string &text, const std::string &suffix) {
  if (text.size() < suffix.size())
    return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                    [](char a, char b) {
                      // tolower is undefined for negative values, which a plain char may hold for
                      // bytes above 127.
                      return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                    });
}

bool StartsWith(const std::uint8_t *data, std::size_t size, const char *magic, std::size_t length) {
  return size >= length && std::memcmp(data, magic, length) == 0;
}

// Everything saved can be opened again: the readers refuse what lies off
// the image and outlines without area, so the writer refuses them first,
// while the user can still mend them.
void CheckSavable(const std::string &FileName, const tRoiSet &Set, const tRoiFileInfo &Info) {
  for (std::size_t i = 0; i < Set.Cells.size(); ++i)
    if (DistinctVertexCount(Set.Cells[i]) < 3)
      throw ERoiFileError(
          Format("%s: cannot save cell %zu: a cell needs at least three distinct vertices", FileName.c_str(), i + 1));
  if (Info.ImageWidth <= 0 || Info.ImageHeight <= 0)
    return;
  for (const TPoint &p : Set.Points)
    if (!PointOnImage(p, Info.ImageWidth, Info.ImageHeight))
      throw ERoiFileError(Format("%s: cannot save the point %d,%d: it lies outside the %d x %d image", FileName.c_str(),
                                 p.X, p.Y, Info.ImageWidth, Info.ImageHeight));
  for (const tPoints &cell : Set.Cells)
    for (const TPoint &p : cell)
      if (!VertexOnImage(p, Info.ImageWidth, Info.ImageHeight))
        throw ERoiFileError(Format("%s: cannot save the cell vertex %d,%d: it lies outside the %d x %d image",
                                   FileName.c_str(), p.X, p.Y, Info.ImageWidth, Info.ImageHeight));
}

// The file a name stands for: a symbolic link is followed to the file it
// names (which need not exist yet), so that saving replaces that file and
// the link stays.
std::string LinkTarget(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
      return path;
    std::string target(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 255) + 1, '\0');
    const ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
      return path;
    target.resize(static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    if (target.front() == '/' || slash == std::string::npos) {
      path = target;
    } else {
      path.resize(slash + 1);
      path += target;
    }
  }
  return path; // a loop of links: the save fails with the system's reason
}

} // namespace

// Writes a sibling first and renames it over the file, so that a failed
// save leaves the old file as it was.
void ReplaceFile(const std::string &FileName, const std::string &Bytes) {
  const std::string path = LinkTarget(FileName);
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  // The sibling's name must fit where the file's own name just fits.
  const long nameMax = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  const std::size_t room = static_cast<std::size_t>(nameMax > 16 ? nameMax : 255) - 8;
  if (base.size() > room)
    base.resize(room);
  std::string temp = dir + "." + base + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0)
    throw ERoiFileError(Format("Cannot create file \"%s\". %s", FileName.c_str(), std::strerror(errno)));
  // mkstemp makes the file private: a replaced file keeps its permissions, a
  // new one gets the usual ones.
  struct stat status {};
  mode_t mode = 0;
  if (stat(path.c_str(), &status) == 0) {
    mode = status.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  int error = fchmod(fd, mode) == 0 ? 0 : errno;
  std::size_t written = 0;
  while (error == 0 && written < Bytes.size()) {
    const ssize_t n = write(fd, Bytes.data() + written, Bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      error = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  if (close(fd) != 0 && error == 0)
    error = errno;
  if (error == 0 && std::rename(temp.c_str(), path.c_str()) != 0)
    error = errno;
  if (error != 0) {
    std::remove(temp.c_str());
    throw ERoiFileError(Format("Cannot create file \"%s\". %s", FileName.c_str(), std::strerror(error)));
  }
}

int tRoiSet::SkippedCount() const {
  int count = 0;
  for (const auto &kind : Skipped)
    count += kind.second;
  return count;
}

// Kinds stay in the order they were first met, which is the order the summary lists them in.
void tRoiSet::Skip(const std::string &Kind) {
  for (auto &kind : Skipped)
    if (kind.first == Kind) {
      ++kind.second;
      return;
    }
  Skipped.emplace_back(Kind, 1);
}

std::string tRoiSet::SkippedSummary() const {
  const int count = SkippedCount();
  if (count == 0)
    return {};
  std::string kinds;
  bool offImage = false;
  for (const auto &kind : Skipped) {
    if (!kinds.empty())
      kinds += ", ";
    kinds += Format("%d %s%s", kind.second, kind.first.c_str(), kind.second == 1 ? "" : "s");
    offImage = offImage || kind.first == OffImageOutline;
  }
  return Format("%d %s skipped (%s): only outlines (polygon, freehand, traced, rectangle and oval ROIs)%s and points "
                "are read.",
                count, count == 1 ? "ROI was" : "ROIs were", kinds.c_str(), offImage ? " that lie on the image" : "");
}

std::string tRoiSet::SizeNote(const std::string &FileName, std::int32_t Width, std::int32_t Height) const {
  if (RecordedWidth <= 0 || RecordedHeight <= 0 || (RecordedWidth == Width && RecordedHeight == Height))
    return {};
  return Format("%s was written for an image of %d x %d pixels; this image has %d x %d.", FileName.c_str(),
                RecordedWidth, RecordedHeight, Width, Height);
}

// Any other ending means the text format, so "notes.txt" counts as Fociscope here although
// IsRoiFileName refuses it.
tRoiFileKind RoiFileKindOfName(const std::string &FileName) {
  if (EndsWithNoCase(FileName, ".roi"))
    return tRoiFileKind::ImageJRoi;
  if (EndsWithNoCase(FileName, ".zip"))
    return tRoiFileKind::ImageJZip;
  return tRoiFileKind::Fociscope;
}

bool IsRoiFileName(const std::string &FileName) {
  return EndsWithNoCase(FileName, ".rois.txt") || EndsWithNoCase(FileName, ".roi") || EndsWithNoCase(FileName, ".zip");
}

tRoiSet ReadRoiBytes(const std::uint8_t *Data, std::size_t Size, const std::string &FileName, std::int32_t Width,
                     std::int32_t Height) {
  if (StartsWith(Data, Size, "Iout", 4)) {
    // The reader adds to a set it is given. A ROI of a kind it skips therefore returns a set
    // without outlines or points, with the tally filled, and no error.
    tRoiSet set;
    ReadImageJRoi(Data, Size, FileName, Width, Height, set);
    return set;
  }
  // A local file header, or the end record of an archive without entries.
  if (StartsWith(Data, Size, "PK\x03\x04", 4) || StartsWith(Data, Size, "PK\x05\x06", 4))
    return ReadImageJRoiSet(Data, Size, FileName, Width, Height);
  // Whatever has neither signature ends here, and the parser's complaint about the first line
  // names all the accepted formats.
  return ParseFociscopeRois(std::string(reinterpret_cast<const char *>(Data), Size), FileName, Width, Height);
}

tRoiSet OpenRoiFile(const std::string &FileName, std::int32_t Width, std::int32_t Height) {
  tFileStream stream(FileName);
  // Tested before the buffer is allocated, since its length comes straight from the file's size.
  if (stream.Size() > MaxRoiFileBytes)
    throw ERoiFileError(Format("%s: too large for a ROI file", FileName.c_str()));
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stream.Size()));
  stream.ReadBuffer(bytes.data(), bytes.size());
  return ReadRoiBytes(bytes.data(), bytes.size(), FileName, Width, Height);
}

void SaveRoiFile(const std::string &FileName, const tRoiSet &Set, const tRoiFileInfo &Info) {
  CheckSavable(FileName, Set, Info);
  switch (RoiFileKindOfName(FileName)) {
  case tRoiFileKind::Fociscope:
    ReplaceFile(FileName, FormatFociscopeRois(Set, Info));
    break;
  case tRoiFileKind::ImageJRoi: {
    // Must come before encoding, which stores coordinates in 16 bits: 65536 would silently become
    // 0.
    CheckImageJWritable(FileName, Set);
    std::vector<std::uint8_t> bytes;
    // A .roi holds a single ROI, but one point ROI can carry many points. An empty set fits
    // neither case and is refused, whereas the text format accepts it.
    if (Set.Cells.size() == 1 && Set.Points.empty())
      bytes = EncodeImageJPolygon(Set.Cells[0]);
    else if (Set.Cells.empty() && !Set.Points.empty())
      bytes = EncodeImageJPoints(Set.Points);
    else
      throw ERoiFileError(Format("%s: a .roi file holds one ROI, either one cell outline or the points; save %zu "
                                 "cells and %zu points as a RoiSet.zip",
                                 FileName.c_str(), Set.Cells.size(), Set.Points.size()));
    ReplaceFile(FileName, std::string(bytes.begin(), bytes.end()));
    break;
  }
  case tRoiFileKind::ImageJZip:
    // Needs no check here, as WriteImageJRoiSet tests the coordinates and refuses an empty set
    // itself.
    WriteImageJRoiSet(FileName, Set);
    break;
  }
}
