#include "RoiFiles.h"
#include "RoiFilesPrivate.h"

#include <zip.h>

#include <cmath>
#include <cstring>
#include <memory>

// ImageJ's ROI file: a 64-byte big-endian header, the coordinates, and from
// version 228 on a second 64-byte header after them.
//
//   0  "Iout"            16  vertex count (unsigned)   48  subtype
//   4  version           18  x1 y1 x2 y2 as floats,    50  options
//   6  type (byte)           or the real bounds of a   54  rounded corner size
//   8  top                   rectangle or an oval,     60  offset of header 2
//  10  left                  or at 18 the point count  64  x offsets (16 bits), then
//  12  bottom                of a large multi-point        y offsets, then, with
//  14  right             36  size of a composite shape     sub-pixel resolution,
//                                                           real x and real y

namespace {

constexpr std::size_t HeaderSize = 64;
constexpr std::size_t Header2Size = 64;
// The version ImageJ 1.52t and later write.
constexpr int WrittenVersion = 228;

enum : int {
  TypePolygon = 0,
  TypeRect = 1,
  TypeOval = 2,
  TypeLine = 3,
  TypeFreeline = 4,
  TypePolyline = 5,
  TypeFreehand = 7,
  TypeTraced = 8,
  TypeAngle = 9,
  TypePoint = 10,
};
enum : int { SubtypeText = 1, SubtypeImage = 4 };
constexpr int OptionSubPixel = 128;

enum : std::size_t {
  AtVersion = 4,
  AtType = 6,
  AtTop = 8,
  AtLeft = 10,
  AtBottom = 12,
  AtRight = 14,
  AtCount = 16,
  AtLargeCount = 18,
  AtRealX = 18,
  AtRealY = 22,
  AtRealWidth = 26,
  AtRealHeight = 30,
  AtPointSize = 34,
  AtShapeSize = 36,
  AtSubtype = 48,
  AtOptions = 50,
  AtCornerSize = 54,
  AtHeader2 = 60,
};

// ImageJ's reader's 16-bit numbers: signed, except that below -5000 they
// are taken as unsigned, so that images up to 60535 pixels wide fit.
constexpr int MaxWrittenCoordinate = 60535;

class tRoiBytes {
public:
  explicit tRoiBytes(const std::uint8_t *data) : data_(data) {}
  int U8(std::size_t at) const { return data_[at]; }
  int U16(std::size_t at) const { return (data_[at] << 8) | data_[at + 1]; }
  int Short(std::size_t at) const {
    const int n = static_cast<std::int16_t>(static_cast<std::uint16_t>(U16(at)));
    return n < -5000 ? U16(at) : n;
  }
  std::int32_t S32(std::size_t at) const {
    return static_cast<std::int32_t>((std::uint32_t{data_[at]} << 24) | (std::uint32_t{data_[at + 1]} << 16) |
                                     (std::uint32_t{data_[at + 2]} << 8) | std::uint32_t{data_[at + 3]});
  }
  float F32(std::size_t at) const {
    const std::uint32_t bits = static_cast<std::uint32_t>(S32(at));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

private:
  const std::uint8_t *data_;
};

void PutU16(std::vector<std::uint8_t> &bytes, std::size_t at, int value) {
  bytes[at] = static_cast<std::uint8_t>(value >> 8);
  bytes[at + 1] = static_cast<std::uint8_t>(value);
}

void PutS32(std::vector<std::uint8_t> &bytes, std::size_t at, std::int64_t value) {
  for (int i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// ImageJ's coordinates run along pixel edges (a rectangle over the whole
// image ends at x = width) and its points sit on pixels. Reals round to the
// nearest pixel; a vertex on the right or bottom edge of the image becomes
// the last column or row, and so does a real point in the last half pixel.
class tImageJCoordinates {
public:
  tImageJCoordinates(const std::string &Where, std::int32_t Width, std::int32_t Height)
      : where_(Where), width_(Width), height_(Height) {}

  [[noreturn]] void Fail(const std::string &what) const {
    throw ERoiFileError(Format("%s: %s", where_.c_str(), what.c_str()));
  }

  TPoint Vertex(double x, double y) const { return Take(x, y, true); }
  TPoint Point(double x, double y) const { return Take(x, y, false); }

  /// The bounds of an oval, as vertex coordinates not yet limited to the image.
  TRect OvalBounds(double l, double t, double r, double b) const {
    std::int64_t L = 0, T = 0, R = 0, B = 0;
    if (!Rounded(l, L) || !Rounded(t, T) || !Rounded(r, R) || !Rounded(b, B) || L < 0 || T < 0 || R > width_ ||
        B > height_)
      Fail(Format("the oval from %.7g,%.7g to %.7g,%.7g reaches outside the %d x %d image", l, t, r, b, width_,
                  height_));
    return {static_cast<std::int32_t>(L), static_cast<std::int32_t>(T), static_cast<std::int32_t>(R),
            static_cast<std::int32_t>(B)};
  }

  TPoint Limited(TPoint p) const { return {Min(p.X, width_ - 1), Min(p.Y, height_ - 1)}; }

  tPoints Cell(const tPoints &vertices) const {
    // Rounding and the edge make neighbours equal where ImageJ had two vertices.
    tPoints cell;
    for (const TPoint &p : vertices)
      if (cell.empty() || !(cell.back() == p))
        cell.push_back(p);
    while (cell.size() > 1 && cell.back() == cell.front())
      cell.pop_back();
    if (DistinctVertexCount(cell) < 3)
      Fail("a cell needs at least three distinct vertices");
    return cell;
  }

private:
  static bool Rounded(double c, std::int64_t &v) {
    if (!std::isfinite(c) || std::fabs(c) > 1e9)
      return false;
    v = RoundHalfEven(c);
    return true;
  }

  std::int32_t Axis(double c, std::int32_t size, bool vertex, bool &ok) const {
    std::int64_t v = 0;
    ok = size > 0 && Rounded(c, v) && v >= 0 && v <= size && (vertex || c < size);
    return ok ? static_cast<std::int32_t>(Min<std::int64_t>(v, size - 1)) : 0;
  }

  TPoint Take(double x, double y, bool vertex) const {
    bool okX = false, okY = false;
    const TPoint p{Axis(x, width_, vertex, okX), Axis(y, height_, vertex, okY)};
    if (!okX || !okY)
      Outside(vertex ? "vertex" : "point", x, y);
    return p;
  }

  // Reals are shown with the seven digits a float holds.
  [[noreturn]] void Outside(const char *what, double x, double y) const {
    Fail(Format("%s %.7g,%.7g lies outside the %d x %d image", what, x, y, width_, height_));
  }

  const std::string &where_;
  std::int32_t width_;
  std::int32_t height_;
};

std::string ZipMessage(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string message = zip_error_strerror(&error);
  zip_error_fini(&error);
  return message;
}

bool EndsWithRoi(const char *name) {
  const std::size_t length = std::strlen(name);
  if (length < 4)
    return false;
  const char *ext = name + length - 4;
  return ext[0] == '.' && (ext[1] | 0x20) == 'r' && (ext[2] | 0x20) == 'o' && (ext[3] | 0x20) == 'i';
}

struct tZipCloser {
  void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct tZipFileCloser {
  void operator()(zip_file_t *file) const { zip_fclose(file); }
};

// No entry of a ROI set comes near this; a larger one is not a ROI.
constexpr zip_uint64_t MaxEntryBytes = 64u << 20;

void CheckWritable(const std::string &FileName, const tRoiSet &Set) {
  const auto fits = [](const tPoints &points) {
    for (const TPoint &p : points)
      if (p.X < 0 || p.Y < 0 || p.X > MaxWrittenCoordinate || p.Y > MaxWrittenCoordinate)
        return false;
    return true;
  };
  bool ok = fits(Set.Points);
  for (const tPoints &cell : Set.Cells)
    ok = ok && fits(cell) && !cell.empty() && cell.size() <= 65535;
  if (!ok)
    throw ERoiFileError(Format("%s: an ImageJ ROI holds coordinates 0 to %d and at most 65535 vertices a cell",
                               FileName.c_str(), MaxWrittenCoordinate));
}

std::vector<std::uint8_t> Encode(const tPoints &points, int type) {
  const std::size_t n = points.size();
  std::int32_t left = points.empty() ? 0 : points[0].X, top = points.empty() ? 0 : points[0].Y;
  std::int32_t right = left, bottom = top;
  for (const TPoint &p : points) {
    left = Min(left, p.X);
    top = Min(top, p.Y);
    right = Max(right, p.X);
    bottom = Max(bottom, p.Y);
  }
  // ImageJ's bounds of points take in the last pixel; those of a polygon end
  // at its last vertex.
  if (type == TypePoint) {
    ++right;
    ++bottom;
  }
  std::vector<std::uint8_t> bytes(HeaderSize + 4 * n + Header2Size, 0);
  std::memcpy(bytes.data(), "Iout", 4);
  PutU16(bytes, AtVersion, WrittenVersion);
  bytes[AtType] = static_cast<std::uint8_t>(type);
  PutU16(bytes, AtTop, top);
  PutU16(bytes, AtLeft, left);
  PutU16(bytes, AtBottom, bottom);
  PutU16(bytes, AtRight, right);
  if (n <= 65535)
    PutU16(bytes, AtCount, static_cast<int>(n));
  else
    PutS32(bytes, AtLargeCount, static_cast<std::int64_t>(n));
  if (type == TypePoint)
    PutU16(bytes, AtPointSize, 1); // the size ImageJ gives a new point
  PutS32(bytes, AtHeader2, static_cast<std::int64_t>(HeaderSize + 4 * n));
  for (std::size_t i = 0; i < n; ++i) {
    PutU16(bytes, HeaderSize + 2 * i, points[i].X - left);
    PutU16(bytes, HeaderSize + 2 * n + 2 * i, points[i].Y - top);
  }
  return bytes;
}

} // namespace

void ReadImageJRoi(const std::uint8_t *Data, std::size_t Size, const std::string &Where, std::int32_t Width,
                   std::int32_t Height, tRoiSet &Set) {
  const tImageJCoordinates at(Where, Width, Height);
  if (Size < HeaderSize || std::memcmp(Data, "Iout", 4) != 0)
    at.Fail("not an ImageJ ROI");
  const tRoiBytes roi(Data);
  const int version = roi.Short(AtVersion);
  const int type = roi.U8(AtType);
  const int subtype = roi.Short(AtSubtype);
  const int options = roi.Short(AtOptions);
  const bool subPixel = (options & OptionSubPixel) != 0 && version >= 222;
  const int top = roi.Short(AtTop), left = roi.Short(AtLeft);

  if (roi.S32(AtShapeSize) > 0)
    return Set.Skip("composite shape");
  if (subtype == SubtypeText)
    return Set.Skip("text");
  if (subtype == SubtypeImage)
    return Set.Skip("image");

  switch (type) {
  case TypeRect:
  case TypeOval: {
    double l = left, t = top, r = roi.Short(AtRight), b = roi.Short(AtBottom);
    if (subPixel && version >= 223) {
      l = roi.F32(AtRealX);
      t = roi.F32(AtRealY);
      r = l + roi.F32(AtRealWidth);
      b = t + roi.F32(AtRealHeight);
    }
    if (type == TypeRect) {
      if (roi.Short(AtCornerSize) > 0)
        return Set.Skip("rounded rectangle");
      Set.Cells.push_back(at.Cell({at.Vertex(l, t), at.Vertex(r, t), at.Vertex(r, b), at.Vertex(l, b)}));
      return;
    }
    const TRect bounds = at.OvalBounds(l, t, r, b);
    tPoints oval = ImageJOvalPolygon(bounds.Left, bounds.Top, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top);
    for (TPoint &p : oval)
      p = at.Limited(p);
    Set.Cells.push_back(at.Cell(oval));
    return;
  }
  case TypeLine:
  case TypeFreeline:
  case TypePolyline:
  case TypeAngle:
    return Set.Skip("line");
  case TypePolygon:
  case TypeFreehand:
  case TypeTraced:
  case TypePoint:
    break;
  default:
    return Set.Skip("unknown ROI");
  }

  std::uint64_t n = static_cast<std::uint64_t>(roi.U16(AtCount));
  if (n == 0)
    n = static_cast<std::uint64_t>(Max<std::int32_t>(roi.S32(AtLargeCount), 0));
  if (n == 0)
    return Set.Skip("empty ROI");
  const std::uint64_t need = HeaderSize + n * (subPixel ? 12 : 4);
  if (need > Size)
    at.Fail(Format("its %llu coordinates run past the end of its %zu bytes", static_cast<unsigned long long>(n), Size));

  tPoints points;
  points.reserve(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    double x, y;
    if (subPixel) {
      x = roi.F32(HeaderSize + 4 * n + 4 * i);
      y = roi.F32(HeaderSize + 8 * n + 4 * i);
    } else {
      // Offsets below zero are taken as zero, as ImageJ does.
      x = left + Max(roi.Short(HeaderSize + 2 * i), 0);
      y = top + Max(roi.Short(HeaderSize + 2 * n + 2 * i), 0);
    }
    points.push_back(type == TypePoint ? at.Point(x, y) : at.Vertex(x, y));
  }
  if (type == TypePoint)
    Set.Points.insert(Set.Points.end(), points.begin(), points.end());
  else
    // A spline-fitted polygon keeps the points the user placed: the curve
    // through them is ImageJ's drawing, not part of the file.
    Set.Cells.push_back(at.Cell(points));
}

tRoiSet ReadImageJRoiSet(const std::uint8_t *Data, std::size_t Size, const std::string &FileName, std::int32_t Width,
                         std::int32_t Height) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t *source = zip_source_buffer_create(Data, Size, 0, &error);
  zip_t *opened = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!opened) {
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    if (source)
      zip_source_free(source);
    throw ERoiFileError(Format("%s: not a ROI set (%s)", FileName.c_str(), reason.c_str()));
  }
  zip_error_fini(&error);
  const std::unique_ptr<zip_t, tZipCloser> archive(opened);

  tRoiSet set;
  bool anyRoi = false;
  const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
  for (zip_int64_t i = 0; i < entries; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0 ||
        (stat.valid & ZIP_STAT_NAME) == 0 || (stat.valid & ZIP_STAT_SIZE) == 0)
      throw ERoiFileError(
          Format("%s, entry %lld: %s", FileName.c_str(), static_cast<long long>(i) + 1, zip_strerror(archive.get())));
    if (!EndsWithRoi(stat.name))
      continue;
    anyRoi = true;
    const std::string where = Format("%s, entry %s", FileName.c_str(), stat.name);
    if (stat.size > MaxEntryBytes)
      throw ERoiFileError(where + ": too large for an ImageJ ROI");
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stat.size));
    const std::unique_ptr<zip_file_t, tZipFileCloser> file(
        zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0));
    if (!file)
      throw ERoiFileError(where + ": " + zip_strerror(archive.get()));
    const zip_int64_t got = zip_fread(file.get(), bytes.data(), bytes.size());
    if (got < 0)
      throw ERoiFileError(where + ": " + zip_file_strerror(file.get()));
    if (static_cast<zip_uint64_t>(got) != stat.size)
      throw ERoiFileError(where + ": the entry is damaged");
    ReadImageJRoi(bytes.data(), bytes.size(), where, Width, Height, set);
  }
  if (!anyRoi)
    throw ERoiFileError(Format("%s: not a ROI set (it holds no .roi entry)", FileName.c_str()));
  return set;
}

std::vector<std::uint8_t> EncodeImageJPolygon(const tPoints &Vertices) {
  return Encode(Vertices, TypePolygon);
}

std::vector<std::uint8_t> EncodeImageJPoints(const tPoints &Points) {
  return Encode(Points, TypePoint);
}

void WriteImageJRoiSet(const std::string &FileName, const tRoiSet &Set) {
  if (Set.Points.empty() && Set.Cells.empty())
    throw ERoiFileError(Format("%s: there are no ROIs to save", FileName.c_str()));
  CheckWritable(FileName, Set);

  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> entries;
  if (!Set.Points.empty())
    entries.emplace_back("points.roi", EncodeImageJPoints(Set.Points));
  for (std::size_t i = 0; i < Set.Cells.size(); ++i)
    entries.emplace_back(Format("cell-%04zu.roi", i + 1), EncodeImageJPolygon(Set.Cells[i]));

  int code = 0;
  // libzip writes a new archive beside the file and renames it over the file
  // when it is closed: a failed save leaves the old file as it was.
  zip_t *opened = zip_open(FileName.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!opened)
    throw ERoiFileError(Format("Cannot create file \"%s\". %s", FileName.c_str(), ZipMessage(code).c_str()));
  std::unique_ptr<zip_t, tZipCloser> archive(opened);
  for (const auto &[name, bytes] : entries) {
    // The buffers outlive the archive's close, which is when they are read.
    zip_source_t *source = zip_source_buffer(archive.get(), bytes.data(), bytes.size(), 0);
    if (!source || zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      const std::string reason = zip_strerror(archive.get());
      if (source)
        zip_source_free(source);
      throw ERoiFileError(Format("Cannot create file \"%s\". %s", FileName.c_str(), reason.c_str()));
    }
  }
  if (zip_close(archive.get()) != 0)
    throw ERoiFileError(Format("Cannot create file \"%s\". %s", FileName.c_str(), zip_strerror(archive.get())));
  // A successful close has freed the archive.
  static_cast<void>(archive.release());
}

void CheckImageJWritable(const std::string &FileName, const tRoiSet &Set) {
  CheckWritable(FileName, Set);
}

tPoints ImageJOvalPolygon(std::int32_t Left, std::int32_t Top, std::int32_t Width, std::int32_t Height) {
  if (Width <= 0 || Height <= 0)
    return {};
  // ImageJ's mask of the oval: the pixels whose centres satisfy its ellipse
  // test, computed as it computes it so that the same pixels pass.
  const double a = Width / 2.0, b = Height / 2.0;
  const double a2 = a * a, b2 = b * b, cx = a - 0.5, cy = b - 0.5;
  const auto inEllipse = [&](std::int64_t x, std::int64_t y) {
    const double xx = static_cast<double>(x) - cx, yy = static_cast<double>(y) - cy;
    return xx * xx / a2 + yy * yy / b2 <= 1.0;
  };
  // Each row's pixels form one run, symmetric about the middle and always
  // holding the middle column when not empty; find its right end by halving.
  const std::int32_t middle = Width / 2;
  std::vector<std::int32_t> rightEnd(static_cast<std::size_t>(Height), -1);
  for (std::int32_t y = 0; y < Height; ++y) {
    if (!inEllipse(middle, y))
      continue;
    std::int32_t in = middle, out = Width;
    while (out - in > 1) {
      const std::int32_t probe = in + (out - in) / 2;
      (inEllipse(probe, y) ? in : out) = probe;
    }
    rightEnd[static_cast<std::size_t>(y)] = in;
  }
  const auto inside = [&](std::int64_t x, std::int64_t y) {
    if (y < 0 || y >= Height || x < 0 || x >= Width)
      return false;
    const std::int32_t right = rightEnd[static_cast<std::size_t>(y)];
    return right >= 0 && x >= Width - 1 - right && x <= right;
  };

  // ImageJ's tracing: from the middle pixel rightwards to the edge, then
  // down along it with the oval on the left, noting each corner where the
  // direction turns; the starting point comes last when it is a corner.
  enum { Up, Down, ToLeft, ToRight, UpOrDown, LeftOrRight, None };
  // By the four pixels around a corner: 1 lower right, 2 lower left, 4
  // upper right, 8 upper left inside.
  static constexpr int Turns[16] = {None,   ToRight,     Down, ToRight, Up,     Up,     UpOrDown, Up,
                                    ToLeft, LeftOrRight, Down, ToRight, ToLeft, ToLeft, Down,     None};
  const std::int32_t startX = rightEnd[static_cast<std::size_t>(Height / 2)] + 1, startY = Height / 2;
  std::int32_t x = startX, y = startY;
  int direction = Down;
  tPoints polygon;
  const std::int64_t limit = 4 * (std::int64_t{Width} + Height) + 8;
  for (std::int64_t step = 0; step < limit; ++step) {
    const int around = (inside(x, y) ? 1 : 0) | (inside(x - 1, y) ? 2 : 0) | (inside(x, y - 1) ? 4 : 0) |
                       (inside(x - 1, y - 1) ? 8 : 0);
    int turn = Turns[around];
    if (turn == UpOrDown)
      turn = direction == ToRight ? Up : Down;
    else if (turn == LeftOrRight)
      turn = direction == Up ? ToLeft : ToRight;
    else if (turn == None)
      break;
    if (turn != direction)
      polygon.push_back({Left + x, Top + y});
    direction = turn;
    x += direction == ToLeft ? -1 : direction == ToRight ? 1 : 0;
    y += direction == Up ? -1 : direction == Down ? 1 : 0;
    if (x == startX && y == startY)
      break;
  }
  if (direction != Down)
    polygon.push_back({Left + startX, Top + startY});
  return polygon;
}
