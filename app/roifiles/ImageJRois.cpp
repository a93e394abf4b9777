#include "RoiFiles.h"
#include "RoiFilesPrivate.h"

#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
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
constexpr int OptionSplineFit = 1;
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

// A vertex beyond the image: the outline is skipped, not the whole file.
struct tOffImage {};

// ImageJ's coordinates run along pixel edges (a rectangle over the whole
// image ends at x = width) and its points sit on pixels. Real vertices
// round to the nearest pixel edge, half to even; real points to the pixel
// ImageJ measures them at, which Java's rounding gives (half up). A vertex
// on the right or bottom edge of the image becomes the last column or row,
// and so does a real point in the last half pixel.
class tImageJCoordinates {
public:
  tImageJCoordinates(const std::string &Where, std::int32_t Width, std::int32_t Height)
      : where_(Where), width_(Width), height_(Height) {}

  [[noreturn]] void Fail(const std::string &what) const {
    throw ERoiFileError(Format("%s: %s", where_.c_str(), what.c_str()));
  }

  std::int32_t Width() const { return width_; }
  std::int32_t Height() const { return height_; }

  TPoint Vertex(double x, double y) const { return Take(x, y, true); }
  TPoint Point(double x, double y) const { return Take(x, y, false); }

  /// ImageJ's integer bounds of a rectangle or an oval: truncated origin,
  /// size rounded up, as its ROIs take real bounds. Off the image: tOffImage.
  TRect Bounds(double x, double y, double w, double h) const {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h))
      Fail(Format("the bounds %.7g,%.7g %.7g x %.7g are not numbers", x, y, w, h));
    const double l = std::trunc(x), t = std::trunc(y), r = l + std::ceil(w), b = t + std::ceil(h);
    if (r <= l || b <= t)
      Fail("a cell needs at least three distinct vertices");
    if (l < 0 || t < 0 || r > width_ || b > height_)
      throw tOffImage{};
    return {static_cast<std::int32_t>(l), static_cast<std::int32_t>(t), static_cast<std::int32_t>(r),
            static_cast<std::int32_t>(b)};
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
  std::int32_t Axis(double c, std::int32_t size, bool vertex, bool &ok) const {
    const double v = vertex ? static_cast<double>(RoundHalfEven(c)) : std::floor(c + 0.5);
    ok = size > 0 && v >= 0 && v <= size && (vertex || c < size);
    return ok ? static_cast<std::int32_t>(Min<double>(v, size - 1)) : 0;
  }

  TPoint Take(double x, double y, bool vertex) const {
    if (!std::isfinite(x) || !std::isfinite(y))
      Outside(vertex ? "vertex" : "point", x, y);
    bool okX = false, okY = false;
    const bool near = std::fabs(x) < 1e9 && std::fabs(y) < 1e9;
    const TPoint p = near ? TPoint{Axis(x, width_, vertex, okX), Axis(y, height_, vertex, okY)} : TPoint{};
    if (!okX || !okY) {
      if (vertex)
        throw tOffImage{};
      Outside("point", x, y);
    }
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

// The directions of a walk along pixel edges, the region on its right.
enum { Up, Down, ToLeft, ToRight, None };

// The direction a walk along pixel edges takes at a corner, by the four
// pixels around it (1 lower right, 2 lower left, 4 upper right, 8 upper left
// inside) and the direction it came in; None where no edge leads on.
int EdgeTurn(int Around, int Direction) {
  enum { UpOrDown = None + 1, LeftOrRight };
  static constexpr int Turns[16] = {None,   ToRight,     Down, ToRight, Up,     Up,     UpOrDown, Up,
                                    ToLeft, LeftOrRight, Down, ToRight, ToLeft, ToLeft, Down,     None};
  const int turn = Turns[Around];
  if (turn == UpOrDown)
    return Direction == ToRight ? Up : Down;
  if (turn == LeftOrRight)
    return Direction == Up ? ToLeft : ToRight;
  return turn;
}

// The outline, along pixel edges, of the pixels In(x, y) holds within
// Width x Height (the region of the pixel at Start, the first in row order,
// its holes filled), traced from Start's top left corner with the region on
// the right; vertices where the direction turns.
tPoints TraceOutline(std::int32_t Width, std::int32_t Height, std::int64_t startX, std::int64_t startY,
                     const std::function<bool(std::int64_t, std::int64_t)> &In) {
  const auto inside = [&](std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < Width && y < Height && In(x, y);
  };
  std::int64_t x = startX, y = startY;
  int direction = ToRight;
  tPoints polygon;
  const std::int64_t limit = 4 * (std::int64_t{Width} + 1) * (std::int64_t{Height} + 1);
  for (std::int64_t step = 0; step < limit; ++step) {
    const int turn = EdgeTurn((inside(x, y) ? 1 : 0) | (inside(x - 1, y) ? 2 : 0) | (inside(x, y - 1) ? 4 : 0) |
                                  (inside(x - 1, y - 1) ? 8 : 0),
                              direction);
    if (turn == None)
      break;
    if (turn != direction || step == 0)
      polygon.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    direction = turn;
    x += direction == ToLeft ? -1 : direction == ToRight ? 1 : 0;
    y += direction == Up ? -1 : direction == Down ? 1 : 0;
    if (x == startX && y == startY)
      break;
  }
  return polygon;
}

// ImageJ's fitted curve of a closed polygon ("Fit Spline"): a cubic spline
// of x and of y over a node position that grows by the square root of each
// side's length, continued periodically by seven nodes each way, evaluated
// at evenly spaced positions whose number follows the perimeter. Float
// where ImageJ keeps floats, so that the curve is its curve.
void SplineCurve(const std::vector<float> &xs, const std::vector<float> &ys, std::vector<double> &cx,
                 std::vector<double> &cy) {
  const std::size_t points = xs.size();
  const std::size_t nodes = points + 1;
  std::vector<float> position(nodes, 0.0f), x(xs), y(ys);
  x.push_back(xs[0]);
  y.push_back(ys[0]);
  double perimeter = 0;
  float last = 0.0f;
  for (std::size_t i = 1; i < nodes; ++i) {
    const float dx = x[i] - x[i - 1], dy = y[i] - y[i - 1];
    perimeter += std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy);
    float step = static_cast<float>(std::sqrt(std::sqrt(static_cast<double>(dx * dx + dy * dy))));
    if (step < 0.001f)
      step = 0.001f;
    last += step;
    position[i] = last;
  }
  // The periodic continuation, then a natural spline through it.
  const std::size_t extend = Min<std::size_t>(7, nodes - 1), n = nodes + 2 * extend;
  std::vector<float> px(n), pxv(n), pyv(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t from;
    float shift = 0.0f;
    if (i < extend) {
      from = nodes - (extend - i + 1);
      shift = -position[nodes - 1];
    } else if (i < extend + nodes) {
      from = i - extend;
    } else {
      from = i + 1 - (extend + nodes);
      shift = position[nodes - 1] - position[0];
    }
    px[i] = position[from] + shift;
    pxv[i] = x[from];
    pyv[i] = y[from];
  }
  const auto secondDerivatives = [&](const std::vector<float> &v) {
    std::vector<double> d2(n, 0.0), u(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
      const double sig = (static_cast<double>(px[i]) - px[i - 1]) / (static_cast<double>(px[i + 1]) - px[i - 1]);
      const double p = sig * d2[i - 1] + 2.0;
      d2[i] = (sig - 1.0) / p;
      u[i] = (static_cast<double>(v[i + 1]) - v[i]) / (px[i + 1] - px[i]) -
             (static_cast<double>(v[i]) - v[i - 1]) / (px[i] - px[i - 1]);
      u[i] = (6.0 * u[i] / (static_cast<double>(px[i + 1]) - px[i - 1]) - sig * u[i - 1]) / p;
    }
    d2[n - 1] = 0.0;
    for (std::size_t k = n - 1; k-- > 0;)
      d2[k] = d2[k] * d2[k + 1] + u[k];
    return d2;
  };
  const std::vector<double> d2x = secondDerivatives(pxv), d2y = secondDerivatives(pyv);
  const auto evaluate = [&](const std::vector<float> &v, const std::vector<double> &d2, double at) {
    std::size_t lo = 0, hi = n - 1;
    while (hi - lo > 1) {
      const std::size_t k = (hi + lo) / 2;
      (px[k] > at ? hi : lo) = k;
    }
    const double h = static_cast<double>(px[hi]) - px[lo];
    if (h == 0.0)
      return 0.0;
    const double a = (px[hi] - at) / h, b = (at - px[lo]) / h;
    return a * v[lo] + b * v[hi] + ((a * a * a - a) * d2[lo] + (b * b * b - b) * d2[hi]) * (h * h) / 6.0;
  };
  // ImageJ's count, bounded so that no outline costs more than the file justifies.
  const std::size_t count = static_cast<std::size_t>(
      std::clamp(perimeter / 2.0, 100.0, static_cast<double>(Max<std::size_t>(100, 64 * points))));
  const double scale = static_cast<double>(last) / static_cast<double>(count - 1);
  cx.resize(count);
  cy.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    cx[i] = static_cast<float>(evaluate(pxv, d2x, static_cast<double>(i) * scale));
    cy[i] = static_cast<float>(evaluate(pyv, d2y, static_cast<double>(i) * scale));
  }
}

constexpr std::uint64_t MaxCurveCrossings = 4u << 20;

// The pixels ImageJ's mask of a real polygon holds, those whose centres lie
// inside it (even-odd), as runs per row of the image; then their outline.
tPoints PolygonMaskOutline(const std::vector<double> &xs, const std::vector<double> &ys, std::int32_t Width,
                           std::int32_t Height) {
  const std::size_t n = xs.size();
  const auto rowsOf = [&](std::size_t i, std::int64_t &first, std::int64_t &end) {
    // Rows whose centre y + 0.5 lies in [min, max) of the edge.
    const double y1 = ys[i], y2 = ys[(i + 1) % n];
    first = Max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(Min(y1, y2) - 0.5)));
    end = Min<std::int64_t>(Height, static_cast<std::int64_t>(std::ceil(Max(y1, y2) - 0.5)));
  };
  // An outline crosses each row a few times; a curve that crosses the image
  // millions of times is no cell and would only cost memory.
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t first = 0, end = 0;
    rowsOf(i, first, end);
    total += static_cast<std::uint64_t>(Max<std::int64_t>(end - first, 0));
  }
  if (total > MaxCurveCrossings)
    return {};
  std::vector<std::vector<double>> crossings(static_cast<std::size_t>(Height));
  for (std::size_t i = 0; i < n; ++i) {
    const double x1 = xs[i], y1 = ys[i], x2 = xs[(i + 1) % n], y2 = ys[(i + 1) % n];
    if (y1 == y2)
      continue;
    std::int64_t first = 0, end = 0;
    rowsOf(i, first, end);
    for (std::int64_t row = first; row < end; ++row) {
      const double c = static_cast<double>(row) + 0.5;
      crossings[static_cast<std::size_t>(row)].push_back(x1 + (c - y1) * (x2 - x1) / (y2 - y1));
    }
  }
  // Each row's runs as [from, to) pixel columns.
  std::vector<std::vector<std::pair<std::int64_t, std::int64_t>>> runs(static_cast<std::size_t>(Height));
  for (std::size_t row = 0; row < crossings.size(); ++row) {
    std::vector<double> &c = crossings[row];
    std::sort(c.begin(), c.end());
    for (std::size_t i = 0; i + 1 < c.size(); i += 2) {
      const std::int64_t from = Max<std::int64_t>(0, static_cast<std::int64_t>(std::ceil(c[i] - 0.5)));
      const std::int64_t to = Min<std::int64_t>(Width, static_cast<std::int64_t>(std::ceil(c[i + 1] - 0.5)));
      if (from < to)
        runs[row].emplace_back(from, to);
    }
  }
  const auto first = std::find_if(runs.begin(), runs.end(), [](const auto &row) { return !row.empty(); });
  if (first == runs.end())
    return {};
  return TraceOutline(Width, Height, first->front().first, first - runs.begin(),
                      [&runs](std::int64_t x, std::int64_t y) {
                        const auto &row = runs[static_cast<std::size_t>(y)];
                        const auto after = std::upper_bound(
                            row.begin(), row.end(), x,
                            [](std::int64_t v, const std::pair<std::int64_t, std::int64_t> &r) { return v < r.first; });
                        return after != row.begin() && x < (after - 1)->second;
                      });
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
struct tZipSourceFreer {
  void operator()(zip_source_t *source) const { zip_source_free(source); }
};
struct tZipFileCloser {
  void operator()(zip_file_t *file) const { zip_fclose(file); }
};

// No entry of a ROI set comes near this; a larger one is not a ROI.
constexpr zip_uint64_t MaxEntryBytes = 64u << 20;

// The ROIs of an archive unpack to at most this, plus this many times the
// archive's size: deflate shrinks a ROI's coordinates a few times at most,
// so a set whose entries claim more is a trap (one local entry listed
// again and again, or a bomb) and would only cost time.
constexpr std::uint64_t SetBytesAllowance = 16u << 20;
constexpr std::uint64_t SetBytesPerArchiveByte = 32;

// An entry of a Finder-made zip's "__MACOSX/" folder (its AppleDouble
// companions) is no ROI, though its name may end in ".roi".
bool IsRoiEntry(const char *name) {
  return EndsWithRoi(name) && std::strncmp(name, "__MACOSX/", 9) != 0;
}

std::uint64_t Little(const std::uint8_t *at, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = (value << 8) | at[i];
  return value;
}

// Reads the archive's central directory as the zip format lays it out and
// refuses, naming the reason, entries that claim more than a ROI can hold,
// entries whose data share or overlap another's, and ROI entries that
// together would unpack to far more than the archive can hold of ROIs.
// What it cannot find is left to libzip, which names the fault.
void CheckArchiveLayout(const std::uint8_t *data, std::size_t size, const std::string &fileName) {
  constexpr std::size_t EndSize = 22, EntrySize = 46, LocalSize = 30;
  if (size < EndSize)
    return;
  // The end record, searched backwards past a comment of up to 65535 bytes.
  const std::size_t lowest = size > EndSize + 65535 ? size - EndSize - 65535 : 0;
  std::size_t end = size - EndSize;
  while (std::memcmp(data + end, "PK\x05\x06", 4) != 0) {
    if (end == lowest)
      return;
    --end;
  }
  std::uint64_t count = Little(data + end + 10, 2), offset = Little(data + end + 16, 4);
  // A ZIP64 archive keeps the true count and offset in its own end record.
  if ((count == 0xFFFF || offset == 0xFFFFFFFF) && end >= 20 && std::memcmp(data + end - 20, "PK\x06\x07", 4) == 0) {
    const std::uint64_t at64 = Little(data + end - 20 + 8, 8);
    if (at64 > size || size - at64 < 56 || std::memcmp(data + at64, "PK\x06\x06", 4) != 0)
      return;
    count = Little(data + at64 + 32, 8);
    offset = Little(data + at64 + 48, 8);
  }
  const auto fail = [&fileName](const std::string &reason) {
    throw ERoiFileError(Format("%s: not a ROI set (%s)", fileName.c_str(), reason.c_str()));
  };
  struct tSpan {
    std::uint64_t from, to;
    std::string name;
  };
  std::vector<tSpan> spans;
  std::uint64_t unpacked = 0;
  std::uint64_t at = offset;
  for (std::uint64_t i = 0; i < count; ++i) {
    if (at > size || size - at < EntrySize || std::memcmp(data + at, "PK\x01\x02", 4) != 0)
      return;
    const std::uint8_t *entry = data + at;
    std::uint64_t packed = Little(entry + 20, 4), length = Little(entry + 24, 4), local = Little(entry + 42, 4);
    const std::uint64_t nameLength = Little(entry + 28, 2), extraLength = Little(entry + 30, 2);
    const std::uint64_t next = at + EntrySize + nameLength + extraLength + Little(entry + 32, 2);
    if (next > size)
      return;
    const std::string name(reinterpret_cast<const char *>(entry + EntrySize), static_cast<std::size_t>(nameLength));
    // ZIP64 sizes and offset, in this order, for the fields that say 0xFFFFFFFF.
    for (std::uint64_t e = 0; e + 4 <= extraLength;) {
      const std::uint8_t *field = entry + EntrySize + nameLength + e;
      const std::uint64_t id = Little(field, 2), fieldLength = Little(field + 2, 2);
      if (e + 4 + fieldLength > extraLength)
        break;
      if (id == 1) {
        std::uint64_t f = 0;
        for (std::uint64_t *value : {&length, &packed, &local})
          if (*value == 0xFFFFFFFF && f + 8 <= fieldLength) {
            *value = Little(field + 4 + f, 8);
            f += 8;
          }
      }
      e += 4 + fieldLength;
    }
    if (IsRoiEntry(name.c_str())) {
      if (length > MaxEntryBytes)
        fail(Format("its entry %s would unpack to %llu bytes, far more than an ImageJ ROI holds", name.c_str(),
                    static_cast<unsigned long long>(length)));
      unpacked += length;
    }
    if (local > size || size - local < LocalSize || std::memcmp(data + local, "PK\x03\x04", 4) != 0)
      return;
    const std::uint64_t to = local + LocalSize + Little(data + local + 26, 2) + Little(data + local + 28, 2) + packed;
    spans.push_back({local, to, name});
    at = next;
  }
  if (unpacked > SetBytesAllowance + SetBytesPerArchiveByte * size)
    fail(Format("its ROI entries would unpack to %llu bytes, far more than the ROIs of an archive of %zu bytes need",
                static_cast<unsigned long long>(unpacked), size));
  std::sort(spans.begin(), spans.end(), [](const tSpan &a, const tSpan &b) { return a.from < b.from; });
  for (std::size_t i = 1; i < spans.size(); ++i)
    if (spans[i].from < spans[i - 1].to)
      fail(Format("its entries %s and %s share their data", spans[i - 1].name.c_str(), spans[i].name.c_str()));
}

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

  try {
    switch (type) {
    case TypeRect:
    case TypeOval: {
      TRect bounds{left, top, roi.Short(AtRight), roi.Short(AtBottom)};
      if (subPixel && version >= 223)
        bounds = at.Bounds(roi.F32(AtRealX), roi.F32(AtRealY), roi.F32(AtRealWidth), roi.F32(AtRealHeight));
      else if (bounds.Left < 0 || bounds.Top < 0 || bounds.Right > Width || bounds.Bottom > Height)
        throw tOffImage{};
      if (type == TypeRect) {
        if (roi.Short(AtCornerSize) > 0)
          return Set.Skip("rounded rectangle");
        Set.Cells.push_back(at.Cell({at.Vertex(bounds.Left, bounds.Top), at.Vertex(bounds.Right, bounds.Top),
                                     at.Vertex(bounds.Right, bounds.Bottom), at.Vertex(bounds.Left, bounds.Bottom)}));
        return;
      }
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
      at.Fail(
          Format("its %llu coordinates run past the end of its %zu bytes", static_cast<unsigned long long>(n), Size));

    std::vector<float> xs, ys;
    xs.reserve(static_cast<std::size_t>(n));
    ys.reserve(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
      if (subPixel) {
        xs.push_back(roi.F32(HeaderSize + 4 * n + 4 * i));
        ys.push_back(roi.F32(HeaderSize + 8 * n + 4 * i));
      } else {
        // Offsets below zero are taken as zero, as ImageJ does.
        xs.push_back(static_cast<float>(left + Max(roi.Short(HeaderSize + 2 * i), 0)));
        ys.push_back(static_cast<float>(top + Max(roi.Short(HeaderSize + 2 * n + 2 * i), 0)));
      }
    }
    tPoints points;
    points.reserve(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < n; ++i)
      points.push_back(type == TypePoint ? at.Point(xs[i], ys[i]) : at.Vertex(xs[i], ys[i]));
    if (type == TypePoint) {
      Set.Points.insert(Set.Points.end(), points.begin(), points.end());
      return;
    }
    if ((options & OptionSplineFit) == 0 || n < 3) {
      Set.Cells.push_back(at.Cell(points));
      return;
    }
    // ImageJ shows and measures the curve fitted through the points: the
    // cell holds the pixels of its mask.
    std::vector<double> cx, cy;
    SplineCurve(xs, ys, cx, cy);
    // Where the curve bulges past the border, the image clips it, as it
    // clips ImageJ's mask.
    for (std::size_t i = 0; i < cx.size(); ++i)
      if (!std::isfinite(cx[i]) || !std::isfinite(cy[i]))
        at.Fail("its fitted curve is not a number");
    tPoints outline = PolygonMaskOutline(cx, cy, Width, Height);
    if (outline.empty())
      at.Fail("its fitted curve holds no pixel of the image, or crosses itself too often to be a cell");
    for (TPoint &p : outline)
      p = at.Limited(p);
    Set.Cells.push_back(at.Cell(outline));
  } catch (const tOffImage &) {
    Set.Skip(OffImageOutline);
  }
}

tRoiSet ReadImageJRoiSet(const std::uint8_t *Data, std::size_t Size, const std::string &FileName, std::int32_t Width,
                         std::int32_t Height) {
  // Checked on the archive's own directory before libzip unpacks anything.
  CheckArchiveLayout(Data, Size, FileName);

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
    if (!IsRoiEntry(stat.name))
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

  // The archive is built in memory and then written as our other files are:
  // through a link to its target, keeping the old file's permissions, and
  // only once complete.
  const auto fail = [&FileName](const std::string &reason) {
    throw ERoiFileError(Format("Cannot create file \"%s\". %s", FileName.c_str(), reason.c_str()));
  };
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer) {
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    fail(reason);
  }
  const std::unique_ptr<zip_source_t, tZipSourceFreer> memory(buffer);
  // The archive's close frees one reference; the bytes are read after it.
  zip_source_keep(buffer);
  zip_t *opened = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
  if (!opened) {
    zip_source_free(buffer);
    const std::string reason = zip_error_strerror(&error);
    zip_error_fini(&error);
    fail(reason);
  }
  zip_error_fini(&error);
  std::unique_ptr<zip_t, tZipCloser> archive(opened);
  for (const auto &[name, bytes] : entries) {
    // The buffers outlive the archive's close, which is when they are read.
    zip_source_t *source = zip_source_buffer(archive.get(), bytes.data(), bytes.size(), 0);
    if (!source || zip_file_add(archive.get(), name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      const std::string reason = zip_strerror(archive.get());
      if (source)
        zip_source_free(source);
      fail(reason);
    }
  }
  if (zip_close(archive.get()) != 0)
    fail(zip_strerror(archive.get()));
  // A successful close has freed the archive.
  static_cast<void>(archive.release());

  zip_stat_t stat;
  zip_stat_init(&stat);
  std::string bytes;
  if (zip_source_stat(buffer, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 || zip_source_open(buffer) != 0)
    fail(zip_error_strerror(zip_source_error(buffer)));
  bytes.resize(static_cast<std::size_t>(stat.size));
  const zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  if (got < 0 || static_cast<zip_uint64_t>(got) != stat.size)
    fail(zip_error_strerror(zip_source_error(buffer)));
  ReplaceFile(FileName, bytes);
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
  const std::int32_t startX = rightEnd[static_cast<std::size_t>(Height / 2)] + 1, startY = Height / 2;
  std::int32_t x = startX, y = startY;
  int direction = Down;
  tPoints polygon;
  const std::int64_t limit = 4 * (std::int64_t{Width} + Height) + 8;
  for (std::int64_t step = 0; step < limit; ++step) {
    const int turn = EdgeTurn((inside(x, y) ? 1 : 0) | (inside(x - 1, y) ? 2 : 0) | (inside(x, y - 1) ? 4 : 0) |
                                  (inside(x - 1, y - 1) ? 8 : 0),
                              direction);
    if (turn == None)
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
