#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "qvBasic.h"

/// \brief The point ROIs and cell outlines of one ROI file, in file order,
/// and the ROIs of the file that are neither (ImageJ's lines, texts,
/// composite shapes ...), counted by kind.
///
/// Every point lies on the image the file was opened for (0 <= X < width,
/// 0 <= Y < height) and every vertex on it or on its right or bottom edge
/// (X <= width, Y <= height: the corners of an outline traced along pixel
/// edges; ImageJ's files take such a vertex as the last column or row),
/// and every cell has at least three
/// distinct vertices: the readers give a whole set or throw. An outline that
/// reaches past the image's border is skipped (as kind OffImageOutline), as
/// ImageJ's kinds without an area are.
struct tRoiSet {
  tPoints Points;
  std::vector<tPoints> Cells;
  /// How many ROIs of each skipped kind, in the order the kinds were first met.
  std::vector<std::pair<std::string, int>> Skipped;
  /// The size of the image the file says it was written for (our text's
  /// "# image W x H"); 0 x 0 when it says none.
  std::int32_t RecordedWidth = 0;
  std::int32_t RecordedHeight = 0;

  int SkippedCount() const;
  /// One sentence naming how many ROIs were skipped and of which kinds;
  /// empty when none was.
  std::string SkippedSummary() const;
  void Skip(const std::string &Kind);
  /// Names both sizes when the file records an image size other than
  /// Width x Height; empty otherwise.
  std::string SizeNote(const std::string &FileName, std::int32_t Width, std::int32_t Height) const;
};

/// The skipped kind of an outline with a vertex beyond the image.
inline constexpr const char *OffImageOutline = "off-image outline";

/// \brief A ROI file cannot be read or written; the message names the file
/// and the line (our text) or the entry (ImageJ files). Nothing of the file
/// has been applied.
class ERoiFileError : public EError {
public:
  using EError::EError;
};

/// What the writer notes in the comments of our text format: the image size
/// and the files of the Green, Red and Blue channels (empty: not loaded).
struct tRoiFileInfo {
  std::int32_t ImageWidth = 0;
  std::int32_t ImageHeight = 0;
  std::array<std::string, 3> ChannelFileNames;
};

enum class tRoiFileKind { Fociscope, ImageJRoi, ImageJZip };

/// The kind a file of this name is saved as: ".roi" a single ImageJ ROI,
/// ".zip" an ImageJ ROI set, anything else our text.
tRoiFileKind RoiFileKindOfName(const std::string &FileName);

/// Names a ROI file rather than an image: ".rois.txt", ".roi" or ".zip",
/// in any letter case.
bool IsRoiFileName(const std::string &FileName);

/// Reads any of the three kinds of ROI file, told apart by their first
/// bytes, for an image of Width x Height samples. ERoiFileError for a file
/// that is not a ROI file or has a fault; the stream's error for a file that
/// cannot be opened.
tRoiSet OpenRoiFile(const std::string &FileName, std::int32_t Width, std::int32_t Height);

/// OpenRoiFile on bytes already read; FileName only names the file in errors.
tRoiSet ReadRoiBytes(const std::uint8_t *Data, std::size_t Size, const std::string &FileName, std::int32_t Width,
                     std::int32_t Height);

/// Writes the set in the kind its name asks for (RoiFileKindOfName). An
/// existing file is replaced only once the new one is complete, keeping its
/// permissions; a symbolic link keeps pointing at the file it names, which
/// is the one replaced. A single
/// ".roi" holds one ROI: either one cell and no point, or the points alone
/// (one multi-point ROI); anything else is refused with ERoiFileError. So
/// is what could not be opened again: a cell with fewer than three distinct
/// vertices and, when Info gives the image size, a point or vertex off the
/// image (a point dragged beyond the border; a vertex on the right or
/// bottom edge is on it).
void SaveRoiFile(const std::string &FileName, const tRoiSet &Set, const tRoiFileInfo &Info);

// ---- our text format ----

/// The text of our format: "# fociscope rois 1", the comments of Info, then
/// a "point X,Y" line per point and a "cell X,Y X,Y ..." line per cell.
std::string FormatFociscopeRois(const tRoiSet &Set, const tRoiFileInfo &Info);

/// Reads our text format; FileName names the file in errors.
tRoiSet ParseFociscopeRois(const std::string &Text, const std::string &FileName, std::int32_t Width,
                           std::int32_t Height);

// ---- ImageJ's ROI files ----

/// Reads one ImageJ ROI (the bytes of a ".roi" file or of one entry of a
/// ROI set) into Set. Where names the file, or the archive and the entry,
/// in errors.
void ReadImageJRoi(const std::uint8_t *Data, std::size_t Size, const std::string &Where, std::int32_t Width,
                   std::int32_t Height, tRoiSet &Set);

/// Reads a ROI set archive: every entry whose name ends in ".roi", in
/// archive order, apart from the "__MACOSX/" folder of a Finder-made zip.
/// An archive whose entries share or overlap their data, or would unpack to
/// far more than ROIs need, is refused before anything is unpacked.
tRoiSet ReadImageJRoiSet(const std::uint8_t *Data, std::size_t Size, const std::string &FileName, std::int32_t Width,
                         std::int32_t Height);

/// One ImageJ polygon ROI with the vertices in order.
std::vector<std::uint8_t> EncodeImageJPolygon(const tPoints &Vertices);

/// One ImageJ multi-point ROI with the points in order.
std::vector<std::uint8_t> EncodeImageJPoints(const tPoints &Points);

/// Writes a ROI set archive: the points as one multi-point ROI "points.roi",
/// then each cell as a polygon ROI "cell-0001.roi", "cell-0002.roi" ...
void WriteImageJRoiSet(const std::string &FileName, const tRoiSet &Set);

/// ImageJ's own polygon of an oval ROI with the bounds (Left, Top, Width,
/// Height): the outline, along pixel edges, of the pixels whose centres lie
/// in the ellipse, starting where ImageJ's tracing starts. Empty for an
/// oval without area.
tPoints ImageJOvalPolygon(std::int32_t Left, std::int32_t Top, std::int32_t Width, std::int32_t Height);
