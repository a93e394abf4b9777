/*
 * Writes six synthetic TIFF files into a temporary directory of this process, times several ways
 * of reading them, and prints the times as ratios. A benchmark gets its files through
 * EnsureImages, directly or by way of Samples, before its timed loop, so whichever runs first pays
 * for the writing outside its measurement. A benchmark's numeric argument is an index into
 * Variants or LibtiffFiles and also ends its name, by which PrintRatios looks up the times.
 * PrintRatios comes after all the runs because it also deletes the directory.
 */
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include "BenchRatios.h"
#include "Channels.h"
#include "qvMathHistogram.h"
#include "qvTiffFile.h"
#include "qvTiffImage.h"

// Reading a 4096 x 4096 16-bit TIFF against reading the same file's bytes,
// by the own reader and by the image-file loader; the libtiff path against
// libtiff's own decoding of the same file into one buffer; three channels
// from one file against three single-channel files; and building the
// histogram against one copy of its samples. Ratios are printed at the end;
// nothing is asserted.

namespace {

// Must be a multiple of 64 and of every rowsPerStrip in Variants: the writers divide it to get the
// strip count and write full strips only, so a remainder would leave the last rows unwritten.
constexpr std::uint32_t Side = 4096;

// One uncompressed layout; name serves both as the file's base name and as the label in the
// console table.
struct Variant {
  const char *name;
  std::uint32_t rowsPerStrip;
  bool bigEndian;
};
// At 4096 rows these give 1, 256 and 64 strips. The order matters: benchmark arguments index this
// array, and FileOf(0), the single strip, is also the source for Samples and the three-file load.
const Variant Variants[] = {{"one_strip", Side, false}, {"many_strips", 16, false}, {"big_endian", 64, true}};

// The directory is created on the first call and kept in a static, and the process id in its name
// keeps concurrent runs apart. FileOf(1), for example, ends in "/many_strips.tif".
std::string FileOf(int variant) {
  static const std::string dir = [] {
    std::string name = "fociscope-bench-tiff-";
    name += std::to_string(getpid());
    auto path = std::filesystem::temp_directory_path() / name;
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return dir + "/" + Variants[variant].name + ".tif";
}

void WriteImage(const std::string &path, const Variant &v) {
  // The mode's second letter fixes the file's byte order whatever the host's; libtiff swaps the
  // samples itself, so the strip is filled in host order for both.
  TIFF *tif = TIFFOpen(path.c_str(), v.bigEndian ? "wb" : "wl");
  if (!tif) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, Side);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, Side);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, v.rowsPerStrip);
  std::vector<std::uint16_t> strip(static_cast<std::size_t>(Side) * v.rowsPerStrip);
  std::uint32_t seed = 12345;
  // The whole strip is refilled on each pass, which also matters because libtiff may swap an
  // uncompressed buffer's bytes in place while writing it.
  for (std::uint32_t s = 0; s < Side / v.rowsPerStrip; ++s) {
    for (std::size_t i = 0; i < strip.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      // A ramp along the row plus noise of 0 to 255; the largest value is 1000 + 4095 * 8 + 255 =
      // 34015, so the cast to 16 bits loses nothing.
      strip[i] = static_cast<std::uint16_t>(1000 + (i % Side) * 8 + (seed >> 24));
    }
    TIFFWriteEncodedStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size() * 2));
  }
  TIFFClose(tif);
}

// Takes the directory from FileOf(0), so these files lie beside the variants and go away with
// them.
std::string Path(const std::string &name) {
  return std::filesystem::path(FileOf(0)).parent_path().string() + "/" + name + ".tif";
}

/// Compressed or multi-channel files for the libtiff path: `samples` per
/// pixel (contiguous), in strips of 64 rows, each sample its own noise.
void WriteLibtiffImage(const std::string &path, std::uint16_t compression, std::uint16_t predictor,
                       std::uint16_t samples) {
  TIFF *tif = TIFFOpen(path.c_str(), "w");
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, Side);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, Side);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  // The predictor tag belongs to the codec, so it can be set only after the compression.
  // PREDICTOR_NONE is 1 and is skipped, which keeps the tag away from the uncompressed file, whose
  // codec does not know it.
  if (predictor > 1)
    TIFFSetField(tif, TIFFTAG_PREDICTOR, predictor);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
  std::vector<std::uint16_t> strip(std::size_t{Side} * 64 * samples);
  std::uint32_t seed = 777;
  for (std::uint32_t s = 0; s < Side / 64; ++s) {
    for (std::size_t i = 0; i < strip.size(); ++i) {
      seed = seed * 1664525u + 1013904223u;
      // Dividing by samples gives all samples of a pixel the same column: with 3, indexes 3 to 5
      // are column 1 and start from 1004. The noise differs, as the seed advances per sample.
      strip[i] = static_cast<std::uint16_t>(1000 + ((i / samples) % Side) * 4 + (seed >> 26));
    }
    TIFFWriteEncodedStrip(tif, s, strip.data(), static_cast<tmsize_t>(strip.size() * 2));
  }
  TIFFClose(tif);
}

// The library may call a benchmark function several times to settle its iteration count, so the
// static flag keeps the files from being written again on each call.
void EnsureImages() {
  static bool written = false;
  if (written)
    return;
  for (int i = 0; i < 3; ++i)
    WriteImage(FileOf(i), Variants[i]);
  WriteLibtiffImage(Path("deflate"), COMPRESSION_ADOBE_DEFLATE, PREDICTOR_HORIZONTAL, 1);
  WriteLibtiffImage(Path("lzw"), COMPRESSION_LZW, PREDICTOR_NONE, 1);
  WriteLibtiffImage(Path("rgb"), COMPRESSION_NONE, PREDICTOR_NONE, 3);
  written = true;
}

const char *const LibtiffFiles[] = {"deflate", "lzw"};

// The image-file loader on the own reader's files: header, then the plane.
void BM_ReadImageFile(benchmark::State &state) {
  EnsureImages();
  const std::string path = FileOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const tTiffPlane plane = ReadImageFilePlane(path, {});
    // A plane of the wrong size counts as an error, and the reporter keeps no time for a run with
    // an error, so its ratio lines are left out.
    if (plane.Samples.size() != std::size_t{Side} * Side)
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(plane.Samples.data());
  }
  state.SetLabel(Variants[state.range(0)].name);
}

// libtiff's own decoding of every strip into one buffer.
void BM_LibtiffStrips(benchmark::State &state) {
  EnsureImages();
  const std::string path = Path(LibtiffFiles[state.range(0)]);
  for (auto _ : state) {
    TIFF *tif = TIFFOpen(path.c_str(), "r");
    std::vector<std::uint16_t> buffer(std::size_t{Side} * Side);
    const tmsize_t stripSize = TIFFStripSize(tif);
    auto *at = reinterpret_cast<std::uint8_t *>(buffer.data());
    // Each call returns the number of bytes it decoded, here 64 * 4096 * 2 = 524288 for a full
    // strip, so the next strip lands right behind it with no intermediate copy.
    for (tstrip_t s = 0; s < TIFFNumberOfStrips(tif); ++s)
      at += TIFFReadEncodedStrip(tif, s, at, stripSize);
    TIFFClose(tif);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetLabel(LibtiffFiles[state.range(0)]);
}

void BM_ReadImageFileLibtiff(benchmark::State &state) {
  EnsureImages();
  const std::string path = Path(LibtiffFiles[state.range(0)]);
  for (auto _ : state) {
    const tTiffPlane plane = ReadImageFilePlane(path, {});
    if (plane.Samples.size() != std::size_t{Side} * Side)
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(plane.Samples.data());
  }
  state.SetLabel(LibtiffFiles[state.range(0)]);
}

// Three channels of one file into the slots, as a drop does...
void BM_LoadThreeChannelsOfOneFile(benchmark::State &state) {
  EnsureImages();
  for (auto _ : state) {
    // A new model in each iteration makes every load start from empty slots, and its construction
    // and destruction are timed in both of these benchmarks.
    ChannelModel channels;
    channels.LoadFileChannels(Path("rgb"));
    benchmark::DoNotOptimize(channels.Channel(ChannelBlue).Samples.data());
  }
}

// ...against three single-channel files of the same size.
void BM_LoadThreeSingleChannelFiles(benchmark::State &state) {
  EnsureImages();
  for (auto _ : state) {
    ChannelModel channels;
    // The same 32 MiB file is loaded into each slot, so three loads bring in as many sample bytes
    // as the 96 MiB of samples in the RGB file.
    for (int i = 0; i < ChannelCount; ++i)
      channels.LoadChannel(FileOf(0), i);
    benchmark::DoNotOptimize(channels.Channel(ChannelBlue).Samples.data());
  }
}

void BM_ReadFileBytes(benchmark::State &state) {
  EnsureImages();
  fociscope::bench::ReadFileBytes(state, FileOf(static_cast<int>(state.range(0))));
  state.SetLabel(Variants[state.range(0)].name);
}

void BM_ReadTiffImage(benchmark::State &state) {
  EnsureImages();
  const std::string path = FileOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Opening the file and allocating the samples are inside the loop, as they are in the
    // byte-reading baseline, so the ratio compares like with like.
    tFileStream stream(path);
    tUInt16s samples;
    std::int32_t width, height, pages;
    if (!ReadTiffImage(stream, 0, samples, width, height, pages) || samples.size() != std::size_t{Side} * Side)
      state.SkipWithError("read failed");
    benchmark::DoNotOptimize(samples.data());
  }
  state.SetLabel(Variants[state.range(0)].name);
}

// Read once and shared by the copy and the histogram, so both work on the same values and neither
// has the reading in its time.
const tUInt16s &Samples() {
  static const tUInt16s samples = [] {
    EnsureImages();
    tFileStream stream(FileOf(0));
    tUInt16s s;
    std::int32_t width, height, pages;
    ReadTiffImage(stream, 0, s, width, height, pages);
    return s;
  }();
  return samples;
}

void BM_CopySamples(benchmark::State &state) {
  const tUInt16s &samples = Samples();
  // Allocated before the loop, so only the memcpy is timed.
  tUInt16s copy(samples.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), samples.data(), samples.size() * 2);
    benchmark::ClobberMemory();
  }
}

void BM_Histogram(benchmark::State &state) {
  const tUInt16s &samples = Samples();
  auto histogram = std::make_unique<tHistogram>();
  for (auto _ : state) {
    // The clearing is part of the measured time; without it the counts would pile up from one
    // iteration to the next.
    ClearHistogram(*histogram);
    AccumulateHistogram(*histogram, samples);
    benchmark::DoNotOptimize(histogram->data());
  }
}

// DenseRange includes both ends, so 0 to 2 covers the three Variants and 0 to 1 the two
// LibtiffFiles. An entry added to either array needs a wider range here and a higher loop bound in
// PrintRatios.
BENCHMARK(BM_ReadFileBytes)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTiffImage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadImageFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibtiffStrips)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadImageFileLibtiff)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadThreeChannelsOfOneFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadThreeSingleChannelFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopySamples)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Histogram)->Unit(benchmark::kMillisecond);

// Rebuilds the registered names, such as "BM_ReadTiffImage/2", to find the times. A pair of which
// one was filtered out or failed prints no line; the aims are only printed, not checked.
void PrintRatios(const fociscope::bench::tRatioReporter &reporter) {
  using fociscope::bench::PrintRatio;
  std::printf("\nRatios (lower is better):\n");
  for (int i = 0; i < 3; ++i) {
    std::string arg = "/"; // appended, not "/" + ...: GCC 12 warns falsely on that
    arg += std::to_string(i);
    PrintRatio(reporter, std::string("ReadTiffImage / file bytes, ") + Variants[i].name, "BM_ReadTiffImage" + arg,
               "BM_ReadFileBytes" + arg, "1.5");
  }
  for (int i = 0; i < 3; ++i) {
    std::string arg = "/";
    arg += std::to_string(i);
    PrintRatio(reporter, std::string("image-file loader / file bytes, ") + Variants[i].name, "BM_ReadImageFile" + arg,
               "BM_ReadFileBytes" + arg, "1.05");
    // Loader and own reader on the same file, which shows what the loader adds on top of
    // ReadTiffImage.
    PrintRatio(reporter, std::string("image-file loader / ReadTiffImage, ") + Variants[i].name,
               "BM_ReadImageFile" + arg, "BM_ReadTiffImage" + arg, "1.05");
  }
  for (int i = 0; i < 2; ++i) {
    std::string arg = "/";
    arg += std::to_string(i);
    PrintRatio(reporter, std::string("libtiff path / libtiff's strips, ") + LibtiffFiles[i],
               "BM_ReadImageFileLibtiff" + arg, "BM_LibtiffStrips" + arg, "1.2");
  }
  PrintRatio(reporter, "three channels of one file / three files", "BM_LoadThreeChannelsOfOneFile",
             "BM_LoadThreeSingleChannelFiles", "1.0");
  PrintRatio(reporter, "histogram / one copy of the samples", "BM_Histogram", "BM_CopySamples");
  // The error_code overload reports a failed removal without throwing, so clean-up cannot end the
  // program after the ratios are printed. If no benchmark needed the files, FileOf creates the
  // directory here just before it is removed.
  std::error_code ignored;
  std::filesystem::remove_all(std::filesystem::path(FileOf(0)).parent_path(), ignored);
}

} // namespace

// The registration callback is empty because the BENCHMARK macros have already registered
// everything before main starts.
int main(int argc, char **argv) {
  return fociscope::bench::RunAndPrintRatios(
      argc, argv, fociscope::bench::tRatioReporter::tKeep::Iterations, [] {}, PrintRatios);
}
