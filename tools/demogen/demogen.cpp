// fociscope-demogen: writes a synthetic fluorescence field of view as three
// 16-bit grey TIFF files (green.tif, red.tif, blue.tif), so that the program
// can be tried and demonstrated without real data.
//
// The scene: non-overlapping cells with smooth irregular outlines whose signal
// fades toward the thin edge; Green a cytoplasm stain, Blue the nuclei, Red a
// dim cytoplasm with small bright elongated focal adhesions near the cell
// edges; then an illumination gradient, shot and read noise and a camera
// offset. Only + - * / and sqrt are used on reals (no C library
// transcendentals, no standard distributions), so a seed gives the same
// bytes everywhere.

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

constexpr uint64_t kDefaultSeed = 4;
constexpr int kDefaultSize = 1024;
constexpr int kMinSize = 64;
constexpr int kMaxSize = 8192;
constexpr int kRowsPerStrip = 64;

const char *const kUsage = "usage: fociscope-demogen OUTDIR [--seed N] [--size N]\n"
                           "Writes green.tif, red.tif and blue.tif (16-bit grey, N x N, default 1024)\n"
                           "into OUTDIR; the same seed always gives the same files (default seed 4).\n";

uint64_t Mix64(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// splitmix64.
class Random {
public:
  explicit Random(uint64_t seed) : state_(seed) {}

  uint64_t Next() { return Mix64(state_ += 0x9E3779B97F4A7C15ull); }
  double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  double Uniform(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
  int Integer(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1)); }

  // Sum of twelve uniforms: near enough to a unit normal for camera noise.
  double Normal() {
    double sum = 0.0;
    for (int i = 0; i < 12; ++i)
      sum += Uniform();
    return sum - 6.0;
  }

  // A random unit vector, by rejection from the unit disc.
  void Direction(double &c, double &s) {
    for (;;) {
      const double x = Uniform(-1.0, 1.0);
      const double y = Uniform(-1.0, 1.0);
      const double r2 = x * x + y * y;
      if (r2 > 0.01 && r2 <= 1.0) {
        const double r = std::sqrt(r2);
        c = x / r;
        s = y / r;
        return;
      }
    }
  }

private:
  uint64_t state_;
};

// exp() from + - * / alone; the C library's may differ in the last bit
// between versions.
double Exp(double x) {
  if (x < -700.0)
    return 0.0;
  const double ln2 = 0.6931471805599453;
  const double n = std::nearbyint(x / ln2);
  const double r = x - n * ln2;
  double sum = 1.0;
  for (int k = 16; k >= 1; --k)
    sum = 1.0 + sum * r / k;
  return std::ldexp(sum, static_cast<int>(n));
}

double SmoothStep(double edge0, double edge1, double x) {
  double t = (x - edge0) / (edge1 - edge0);
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// Smoothly interpolated random values on a square lattice, in [0, 1).
class ValueNoise {
public:
  explicit ValueNoise(uint64_t seed) : seed_(seed) {}

  double At(double x, double y) const {
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const int64_t i = static_cast<int64_t>(fx);
    const int64_t j = static_cast<int64_t>(fy);
    const double u = Fade(x - fx);
    const double v = Fade(y - fy);
    const double top = Lattice(i, j) + (Lattice(i + 1, j) - Lattice(i, j)) * u;
    const double bottom = Lattice(i, j + 1) + (Lattice(i + 1, j + 1) - Lattice(i, j + 1)) * u;
    return top + (bottom - top) * v;
  }

  // Three octaves at the given coarsest scale in pixels; mean about 0.5.
  double Texture(double x, double y, double scale) const {
    return 0.5 * At(x / scale, y / scale) + 0.3 * At(x * 2.7 / scale + 17.3, y * 2.7 / scale + 5.1) +
           0.2 * At(x * 7.3 / scale + 41.7, y * 7.3 / scale + 29.3);
  }

private:
  static double Fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }
  double Lattice(int64_t i, int64_t j) const {
    const uint64_t h = Mix64(seed_ ^ Mix64(static_cast<uint64_t>(i) * 0x9E3779B97F4A7C15ull +
                                           static_cast<uint64_t>(j) * 0xC2B2AE3D27D4EB4Full));
    return static_cast<double>(h >> 11) * 0x1.0p-53;
  }

  uint64_t seed_;
};

// A closed smooth outline as a radius factor 1 + sum of a few harmonics of
// the direction angle; evaluated from the direction's unit vector through
// complex powers, so no trigonometry is needed.
struct Outline {
  static constexpr int kMaxHarmonic = 7;
  double a[kMaxHarmonic + 1] = {};
  double b[kMaxHarmonic + 1] = {};

  static Outline Draw(Random &rng, int lowest, int highest, double strength, double limit) {
    Outline o;
    double total = 0.0;
    for (int k = lowest; k <= highest; ++k) {
      o.a[k] = rng.Uniform(-1.0, 1.0) * strength / k;
      o.b[k] = rng.Uniform(-1.0, 1.0) * strength / k;
      total += std::sqrt(o.a[k] * o.a[k] + o.b[k] * o.b[k]);
    }
    // Bounds the factor to [1 - limit, 1 + limit]: the shape stays star-like
    // and its reach is known when cells are placed.
    if (total > limit) {
      for (int k = lowest; k <= highest; ++k) {
        o.a[k] = o.a[k] * limit / total;
        o.b[k] = o.b[k] * limit / total;
      }
    }
    return o;
  }

  double Factor(double c, double s) const {
    double factor = 1.0;
    double ck = 1.0;
    double sk = 0.0;
    for (int k = 1; k <= kMaxHarmonic; ++k) {
      const double cn = ck * c - sk * s;
      sk = sk * c + ck * s;
      ck = cn;
      factor += a[k] * ck + b[k] * sk;
    }
    return factor;
  }

  // Largest factor over many directions (points of a square's perimeter,
  // made unit).
  double Reach() const {
    double reach = 0.0;
    for (int i = -64; i < 64; ++i) {
      const double t = (i + 0.5) / 64.0;
      const double pts[4][2] = {{1.0, t}, {-1.0, t}, {t, 1.0}, {t, -1.0}};
      for (const auto &p : pts) {
        const double r = std::sqrt(p[0] * p[0] + p[1] * p[1]);
        reach = std::max(reach, Factor(p[0] / r, p[1] / r));
      }
    }
    return reach;
  }
};

struct Nucleolus {
  double x, y, sigma, depth;
};

struct Cell {
  double cx, cy, radius, reach;
  Outline outline;
  double nx, ny, nrx, nry, nu, nv; // nucleus centre, half-axes, axis direction
  Outline nucleusOutline;
  std::vector<Nucleolus> nucleoli;
  double green, red, blue; // expression levels of this cell
};

struct Adhesion {
  double x, y, dc, ds, length, width, peak;
};

struct Channels {
  int size;
  std::vector<double> green, red, blue;
  explicit Channels(int n)
      : size(n), green(size_t(n) * size_t(n), 0.0), red(size_t(n) * size_t(n), 0.0), blue(size_t(n) * size_t(n), 0.0) {}
};

std::vector<Cell> PlaceCells(Random &rng, int size) {
  const double area = (double(size) / 1024.0) * (double(size) / 1024.0);
  const int wanted = std::max(1, static_cast<int>(rng.Integer(8, 15) * area + 0.5));
  const double maxRadius = std::min(115.0, size / 5.0);
  const double gap = 10.0;
  std::vector<Cell> cells;
  for (int attempt = 0; attempt < 4000 * wanted && static_cast<int>(cells.size()) < wanted; ++attempt) {
    Cell cell;
    cell.radius = rng.Uniform(0.6, 1.0) * maxRadius;
    cell.cx = rng.Uniform(0.04, 0.96) * size;
    cell.cy = rng.Uniform(0.04, 0.96) * size;
    cell.outline = Outline::Draw(rng, 2, 7, 0.36, 0.34);
    cell.reach = cell.radius * cell.outline.Reach();
    bool free = true;
    for (const Cell &other : cells) {
      const double dx = cell.cx - other.cx;
      const double dy = cell.cy - other.cy;
      const double need = cell.reach + other.reach + gap;
      if (dx * dx + dy * dy < need * need) {
        free = false;
        break;
      }
    }
    if (!free)
      continue;

    // The outline's factor is at least 0.66; the nucleus stays well inside.
    double oc, os;
    rng.Direction(oc, os);
    const double offset = rng.Uniform(0.0, 0.12) * cell.radius;
    cell.nx = cell.cx + oc * offset;
    cell.ny = cell.cy + os * offset;
    cell.nrx = rng.Uniform(0.26, 0.34) * cell.radius;
    cell.nry = cell.nrx * rng.Uniform(0.72, 0.95);
    rng.Direction(cell.nu, cell.nv);
    cell.nucleusOutline = Outline::Draw(rng, 2, 4, 0.06, 0.06);
    const int nucleoli = rng.Integer(1, 3);
    for (int i = 0; i < nucleoli; ++i) {
      double c, s;
      rng.Direction(c, s);
      const double d = rng.Uniform(0.0, 0.5) * cell.nry;
      cell.nucleoli.push_back({cell.nx + c * d, cell.ny + s * d, rng.Uniform(2.5, 4.5), rng.Uniform(0.25, 0.45)});
    }
    cell.green = rng.Uniform(5000.0, 11000.0);
    cell.red = rng.Uniform(900.0, 1500.0);
    cell.blue = rng.Uniform(7000.0, 12000.0);
    cells.push_back(cell);
  }
  return cells;
}

void RenderCell(const Cell &cell, const ValueNoise &texture, Channels &ch) {
  const int n = ch.size;
  const int x0 = std::max(0, static_cast<int>(std::floor(cell.cx - cell.reach - 4.0)));
  const int x1 = std::min(n - 1, static_cast<int>(std::ceil(cell.cx + cell.reach + 4.0)));
  const int y0 = std::max(0, static_cast<int>(std::floor(cell.cy - cell.reach - 4.0)));
  const int y1 = std::min(n - 1, static_cast<int>(std::ceil(cell.cy + cell.reach + 4.0)));
  const double nucleusMean = 0.5 * (cell.nrx + cell.nry);
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const double dx = x - cell.cx;
      const double dy = y - cell.cy;
      const double d = std::sqrt(dx * dx + dy * dy);
      const double edge = d > 0.0 ? cell.radius * cell.outline.Factor(dx / d, dy / d) : cell.radius;
      const double inside = edge - d; // pixels to the outline along the ray
      if (inside < -3.0)
        continue;
      const double soft = SmoothStep(-2.0, 2.5, inside);
      const double t = std::min(1.0, d / edge);
      // Signal follows the cell's thickness: thick round the nucleus, a thin
      // lamella at the edge.
      const double thin = 1.0 - t * t;
      const double thickness = 0.22 + 0.78 * thin * thin;

      // Nucleus: a rotated ellipse with a slightly irregular rim.
      const double px = x - cell.nx;
      const double py = y - cell.ny;
      const double p = (px * cell.nu + py * cell.nv) / cell.nrx;
      const double q = (py * cell.nu - px * cell.nv) / cell.nry;
      const double pq = std::sqrt(p * p + q * q);
      const double rim = pq > 0.0 ? cell.nucleusOutline.Factor(p / pq, q / pq) : 1.0;
      const double tn = pq / rim;
      const double nucleus = SmoothStep(-1.5, 2.0, (1.0 - tn) * nucleusMean);
      const double nucleusShade = SmoothStep(-5.0, 6.0, (1.0 - tn) * nucleusMean);

      const double cyto = texture.Texture(x, y, 26.0);
      const double green = cell.green * soft * thickness * (0.55 + 0.9 * cyto) * (1.0 - 0.3 * nucleusShade);
      const double red = cell.red * soft * (0.45 + 0.55 * thickness) * (0.7 + 0.6 * texture.Texture(y, x, 14.0));

      double blue = 0.0;
      if (nucleus > 0.0) {
        const double dome = 0.7 + 0.3 * (1.0 - std::min(1.0, tn * tn));
        const double chromatin = 0.6 + 0.8 * texture.Texture(x + 512.5, y + 256.5, 7.0);
        double hollows = 1.0;
        for (const Nucleolus &nl : cell.nucleoli) {
          const double ex = x - nl.x;
          const double ey = y - nl.y;
          hollows *= 1.0 - nl.depth * Exp(-(ex * ex + ey * ey) / (2.0 * nl.sigma * nl.sigma));
        }
        blue = cell.blue * nucleus * dome * chromatin * hollows;
      }
      // A trace of stain outside the nucleus, as in real DNA stains.
      blue += 0.025 * cell.blue * soft * thickness;

      const size_t at = size_t(y) * size_t(n) + size_t(x);
      ch.green[at] += green;
      ch.red[at] += red;
      ch.blue[at] += blue;
    }
  }
}

double AdhesionLength(Random &rng) {
  // Mostly short, a few long ones: 4 to 15 pixels.
  const double u = rng.Uniform();
  return 4.0 + 11.0 * (0.35 * u + 0.65 * u * u * u);
}

Adhesion MakeAdhesion(Random &rng, double x, double y, double dc, double ds, double length) {
  Adhesion a{x, y, dc, ds, length, 0.0, 0.0};
  a.width = std::min(length, rng.Uniform(2.0, 4.0));
  a.peak = rng.Uniform(2500.0, 8000.0);
  if (rng.Uniform() < 0.12)
    a.peak *= 1.6;
  return a;
}

std::vector<Adhesion> PlaceAdhesions(Random &rng, const std::vector<Cell> &cells, int size) {
  std::vector<Adhesion> adhesions;
  for (const Cell &cell : cells) {
    const int count = static_cast<int>(rng.Integer(22, 50) * cell.radius / 90.0 + 0.5);
    for (int i = 0; i < count; ++i) {
      double c, s;
      rng.Direction(c, s);
      const double edge = cell.radius * cell.outline.Factor(c, s);
      const double length = AdhesionLength(rng);
      double centre;
      if (rng.Uniform() < 0.85)
        centre = edge - rng.Uniform(3.0, 3.0 + 0.16 * edge) - 0.5 * length; // at the edge
      else
        centre = rng.Uniform(0.35, 0.75) * edge; // fibrillar, further in
      // Roughly radial: the direction turned by up to about 15 degrees.
      const double turn = rng.Uniform(-0.27, 0.27);
      double dc = c - turn * s;
      double ds = s + turn * c;
      const double norm = std::sqrt(dc * dc + ds * ds);
      dc = dc / norm;
      ds = ds / norm;
      adhesions.push_back(MakeAdhesion(rng, cell.cx + c * centre, cell.cy + s * centre, dc, ds, length));
    }
  }
  // A few scattered particles anywhere in the field.
  const int scattered = std::max(1, static_cast<int>(rng.Integer(4, 9) * double(size) / 1024.0 + 0.5));
  for (int i = 0; i < scattered; ++i) {
    double dc, ds;
    rng.Direction(dc, ds);
    const double x = rng.Uniform(0.02, 0.98) * size;
    const double y = rng.Uniform(0.02, 0.98) * size;
    adhesions.push_back(MakeAdhesion(rng, x, y, dc, ds, AdhesionLength(rng)));
  }
  return adhesions;
}

// A segment of length - width with Gaussian cross-section and end caps whose
// full width at half maximum is the adhesion's width.
void RenderAdhesion(const Adhesion &a, Channels &ch) {
  const int n = ch.size;
  const double half = 0.5 * (a.length - a.width);
  const double reach = 0.5 * a.length + 1.5 * a.width;
  const double k = 2.772588722239781 / (a.width * a.width); // 4 ln 2 / w^2
  const int x0 = std::max(0, static_cast<int>(std::floor(a.x - reach)));
  const int x1 = std::min(n - 1, static_cast<int>(std::ceil(a.x + reach)));
  const int y0 = std::max(0, static_cast<int>(std::floor(a.y - reach)));
  const int y1 = std::min(n - 1, static_cast<int>(std::ceil(a.y + reach)));
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const double ex = x - a.x;
      const double ey = y - a.y;
      const double along = std::max(0.0, std::fabs(ex * a.dc + ey * a.ds) - half);
      const double across = ey * a.dc - ex * a.ds;
      ch.red[size_t(y) * size_t(n) + size_t(x)] += a.peak * Exp(-k * (along * along + across * across));
    }
  }
}

// Illumination, background, shot noise (gain counts per photo-electron),
// read noise and the camera offset; quantised to 16 bits.
std::vector<uint16_t> Expose(const std::vector<double> &signal, int size, double background, double offset, double cx,
                             double cy, double strength, double tiltX, double tiltY, uint64_t seed) {
  Random rng(seed);
  const double gain = 1.8;
  const double read = 5.0;
  std::vector<uint16_t> out(signal.size());
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const double u = (x - cx) / size;
      const double v = (y - cy) / size;
      const double light = 1.0 - strength * (u * u + v * v) + tiltX * u + tiltY * v;
      const size_t at = size_t(y) * size_t(size) + size_t(x);
      const double mean = (signal[at] + background) * light;
      const double sd = std::sqrt(gain * mean + read * read);
      const double value = std::nearbyint(offset + mean + sd * rng.Normal());
      out[at] = static_cast<uint16_t>(std::clamp(value, 0.0, 65535.0));
    }
  }
  return out;
}

bool WriteTiff(const std::filesystem::path &path, const std::vector<uint16_t> &samples, int size,
               const std::string &description) {
  // "l": little-endian whatever the host, so the bytes depend on the seed alone.
  TIFF *tif = TIFFOpen(path.c_str(), "wl");
  if (!tif)
    return false;
  bool ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(size)) &&
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(size)) &&
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16) && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) &&
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) &&
            TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE) &&
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(kRowsPerStrip)) &&
            TIFFSetField(tif, TIFFTAG_SOFTWARE, "fociscope-demogen") &&
            TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
  std::vector<uint16_t> row(static_cast<size_t>(size));
  for (int y = 0; ok && y < size; ++y) {
    std::memcpy(row.data(), samples.data() + size_t(y) * size_t(size), row.size() * sizeof(uint16_t));
    ok = TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0) == 1;
  }
  TIFFClose(tif);
  return ok;
}

bool ParseNumber(const char *text, uint64_t max, uint64_t &value) {
  if (!*text)
    return false;
  uint64_t v = 0;
  for (const char *p = text; *p; ++p) {
    if (*p < '0' || *p > '9')
      return false;
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    if (v > (max - digit) / 10)
      return false;
    v = v * 10 + digit;
  }
  value = v;
  return true;
}

int UsageError(const std::string &what) {
  std::fprintf(stderr, "fociscope-demogen: %s\n%s", what.c_str(), kUsage);
  return 2;
}

} // namespace

int main(int argc, char **argv) {
  std::string outDir;
  uint64_t seed = kDefaultSeed;
  uint64_t size = kDefaultSize;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--seed" || arg == "--size") {
      if (i + 1 >= argc)
        return UsageError(arg + " needs a value");
      const char *value = argv[++i];
      if (arg == "--seed" && !ParseNumber(value, UINT64_MAX, seed))
        return UsageError("bad seed: " + std::string(value));
      if (arg == "--size" && (!ParseNumber(value, kMaxSize, size) || size < kMinSize))
        return UsageError("size must be " + std::to_string(kMinSize) + ".." + std::to_string(kMaxSize));
    } else if (!arg.empty() && arg[0] == '-') {
      return UsageError("unknown option " + arg);
    } else if (outDir.empty()) {
      outDir = arg;
    } else {
      return UsageError("one output folder only");
    }
  }
  if (outDir.empty())
    return UsageError("no output folder");

  const int n = static_cast<int>(size);
  Random layout(Mix64(seed ^ 0x6C61796F7574ull));
  const std::vector<Cell> cells = PlaceCells(layout, n);
  const std::vector<Adhesion> adhesions = PlaceAdhesions(layout, cells, n);

  Channels ch(n);
  const ValueNoise texture(Mix64(seed ^ 0x74657874ull));
  for (const Cell &cell : cells)
    RenderCell(cell, texture, ch);
  for (const Adhesion &a : adhesions)
    RenderAdhesion(a, ch);

  // One lamp for all three channels: same centre, slightly different falloff.
  const double lampX = layout.Uniform(0.25, 0.75) * n;
  const double lampY = layout.Uniform(0.25, 0.75) * n;
  const double tiltX = layout.Uniform(-0.12, 0.12);
  const double tiltY = layout.Uniform(-0.12, 0.12);
  struct Exposure {
    const char *name;
    const std::vector<double> *signal;
    double background;
  };
  const Exposure exposures[3] = {{"green", &ch.green, 180.0}, {"red", &ch.red, 120.0}, {"blue", &ch.blue, 90.0}};

  std::error_code ec;
  std::filesystem::create_directories(outDir, ec);
  if (ec) {
    std::fprintf(stderr, "fociscope-demogen: cannot create %s: %s\n", outDir.c_str(), ec.message().c_str());
    return 1;
  }
  for (int c = 0; c < 3; ++c) {
    const double offset = layout.Integer(100, 300);
    const double strength = layout.Uniform(0.45, 0.65);
    const std::vector<uint16_t> samples = Expose(*exposures[c].signal, n, exposures[c].background, offset, lampX, lampY,
                                                 strength, tiltX, tiltY, Mix64(seed ^ (0x6E6F697365ull + c)));
    const std::filesystem::path target = std::filesystem::path(outDir) / (std::string(exposures[c].name) + ".tif");
    // Written beside the target and renamed, so an interrupted run leaves no
    // half-written image that a build would take as up to date.
    std::filesystem::path partial = target;
    partial += ".part";
    const std::string description =
        std::string("Fociscope demo field of view, ") + exposures[c].name + " channel, seed " + std::to_string(seed);
    if (!WriteTiff(partial, samples, n, description)) {
      std::fprintf(stderr, "fociscope-demogen: cannot write %s\n", partial.c_str());
      std::filesystem::remove(partial, ec);
      return 1;
    }
    std::filesystem::rename(partial, target, ec);
    if (ec) {
      std::fprintf(stderr, "fociscope-demogen: cannot write %s: %s\n", target.c_str(), ec.message().c_str());
      return 1;
    }
  }
  return 0;
}
