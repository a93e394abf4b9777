#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <memory>
#include <mutex>
#include <thread>

#include "Batch.h"
#include "CliCommon.h"
#include "Manifest.h"
#include "Overlay.h"

namespace {

std::atomic<bool> interrupted{false};

extern "C" void OnInterrupt(int) {
  interrupted.store(true);
}

// Ctrl+C and kill end the batch between fields: the fields done stay whole,
// the joined tables are not written. A second Ctrl+C ends the process at
// once; files are still only ever renamed whole into place.
void CatchInterrupts() {
  struct sigaction action {};
  action.sa_handler = &OnInterrupt;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

std::string Clock(double seconds) {
  const long s = std::lround(seconds);
  return s >= 3600 ? Format("%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60) : Format("%02ld:%02ld", s / 60, s % 60);
}

// The overlay of a field as `overlay.png`: every cell of a batch is
// enabled, so the report numbers them in order, as it does the points.
std::string DrawOverlay(const tFieldPicture &Picture) {
  const ChannelModel &channels = *Picture.Channels;
  tOverlayInput overlay;
  overlay.Composite = CompositePicture(channels.Channels(), channels.ImageWidth(), channels.ImageHeight(), false);
  if (Picture.Labels != nullptr)
    overlay.Labels = *Picture.Labels;
  if (Picture.Cells != nullptr)
    for (std::size_t i = 0; i < Picture.Cells->size(); ++i)
      overlay.Cells.push_back({(*Picture.Cells)[i], true, static_cast<std::int32_t>(i) + 1});
  if (Picture.Points != nullptr)
    for (std::size_t i = 0; i < Picture.Points->size(); ++i)
      overlay.Points.push_back({(*Picture.Points)[i], true, static_cast<std::int32_t>(i) + 1});
  overlay.SquarePoints = Picture.Shape == tRoiShape::Square;
  overlay.PointSize = Picture.RoiSize;
  return PngBytes(OverlayPicture(overlay));
}

// Each worker frees a field's planes and makes them again for the next:
// kept in its malloc arena, they cost no fresh pages. Left to itself, malloc
// maps the first fields' planes afresh and gives heap tops back: with twelve
// workers their page faults took more kernel time than all the file reading
// and writing. 32 MiB is the highest mapping threshold malloc takes.
void KeepFreedPlanes() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, INT_MAX);
}

// Once no field waits to start, a freed plane will not be wanted again: it
// goes back to the kernel in the worker that frees it, all of them at once,
// rather than in the process's exit on one thread (a tenth of a second at
// twelve jobs).
void ReturnFreedPlanes() {
  mallopt(M_TRIM_THRESHOLD, 128 << 10);
}

int RunBatchCommand(const cli::ParsedArgs &parsed) {
  if (parsed.positional.size() != 1)
    throw cli::UsageError("expects one MANIFEST");
  if (!parsed.Has("--out"))
    throw cli::UsageError("--out DIR is required");
  tBatchOptions options;
  options.OutDir = parsed.Get("--out");
  const int cores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  options.Jobs = static_cast<int>(cli::IntegerOption(parsed, "--jobs", cores, 1, 4096));
  options.Resume = parsed.Has("--resume");
  options.Settings.Factor = static_cast<std::uint8_t>(cli::IntegerOption(parsed, "--factor", 50, 10, 210));
  const std::string shape = parsed.Get("--shape", "round");
  if (shape != "round" && shape != "square")
    throw cli::UsageError("--shape must be round or square, not \"" + shape + "\"");
  options.Settings.Shape = shape == "round" ? tRoiShape::Round : tRoiShape::Square;
  options.Settings.RoiSize =
      static_cast<std::int32_t>(cli::IntegerOption(parsed, "--size", DefaultRoiSize, 1, MaxRoiSize));
  if (parsed.Has("--overlays"))
    options.Settings.DrawOverlay = &DrawOverlay;
  if (parsed.Has("--shard")) {
    const std::string text = parsed.Get("--shard");
    int k = 0, n = 0;
    char rest = 0;
    if (std::sscanf(text.c_str(), "%d/%d%c", &k, &n, &rest) != 2 || n < 1 || k < 1 || k > n)
      throw cli::UsageError("--shard must be K/N with 1 <= K <= N, not \"" + text + "\"");
    options.Shard = tShard{k, n};
  } else {
    try {
      options.Shard = SlurmArrayShard([](const char *name) { return std::getenv(name); });
    } catch (const EError &e) {
      throw cli::UsageError(e.what());
    }
  }
  const bool quiet = parsed.Has("--quiet");

  tManifest manifest;
  try {
    manifest = ReadManifest(parsed.positional[0]);
  } catch (const EManifestError &e) {
    std::cerr << e.what() << "\n";
    return BatchUsage;
  }

  const bool terminal = isatty(STDERR_FILENO) != 0;
  const auto started = std::chrono::steady_clock::now();
  bool returningPlanes = false; // the batch calls done under its lock
  const tFieldDone done = [&](const tFieldStatus &status, int count, int total) {
    if (!returningPlanes && total - count < options.Jobs) {
      returningPlanes = true;
      ReturnFreedPlanes();
    }
    if (quiet)
      return;
    std::string message = status.Message;
    for (char &c : message)
      if (c == '\n')
        c = ' ';
    if (terminal) {
      // A failure stays on the screen above the progress line.
      if (!status.Ok)
        std::cerr << Format("\r\033[K%s: error: %s\n", status.Field.c_str(), message.c_str());
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      const double rate = elapsed > 0 ? count / elapsed : 0;
      const double left = rate > 0 ? (total - count) / rate : 0;
      std::cerr << Format("\r%d/%d fields, %.2f fields/s, %s left ", count, total, rate, Clock(left).c_str())
                << (count == total ? "\n" : "") << std::flush;
    } else if (status.Ok) {
      std::cerr << Format("%d/%d %s: ok%s, %lld cells, %lld adhesions, %lld points, %.2f s\n", count, total,
                          status.Field.c_str(), status.Reused ? " (reused)" : "", static_cast<long long>(status.Cells),
                          static_cast<long long>(status.Adhesions), static_cast<long long>(status.Points),
                          status.Seconds);
    } else {
      std::cerr << Format("%d/%d %s: error: %s\n", count, total, status.Field.c_str(), message.c_str());
    }
  };
  CatchInterrupts();
  KeepFreedPlanes();
  const int status = RunBatch(manifest, options, interrupted, done);
  if (status == BatchInterrupted && !quiet)
    std::cerr << (terminal ? "\n" : "") << "Interrupted: the fields done are kept; --resume goes on from them.\n";
  return status;
}

const cli::Registrar reg{
    {.name = "batch",
     .synopsis = "batch MANIFEST --out DIR [--jobs N] [--shard K/N] [--resume] [--overlays] [--quiet] "
                 "[--factor PERCENT] [--shape round|square] [--size N]",
     .description = "Analyses every field of the manifest (a CSV file, one row per field) and writes each field's "
                    "tables to DIR/fields/NAME/ and all of them joined to DIR: points.csv, cells.csv, adhesions.csv, "
                    "analysis.json and fields.csv. Exit 0 when every field succeeded, 3 when some failed (fields.csv "
                    "says why), 2 for wrong usage or a bad manifest, 130 when interrupted.",
     .options = {{"out", "DIR", "The folder of the results (made when missing)."},
                 {"jobs", "N", "Fields analysed at once (default: every core)."},
                 {"shard", "K/N",
                  "Only the fields at positions p with p mod N = K - 1, into DIR/shards/K-of-N/ "
                  "(default under a Slurm array: the array task's)."},
                 {"resume", "", "Keeps the results of fields whose inputs and settings are unchanged."},
                 {"overlays", "", "Writes an overlay picture per field."},
                 {"quiet", "", "No progress."},
                 cli::FactorOption,
                 {"shape", "round|square", "The point ROIs' shape (default round)."},
                 {"size", "N", "The point ROIs' size N, 1 to 499 (default 8)."}},
     .arguments = {{"MANIFEST", "", "The manifest: field, green, red, blue or image, rois or labels, ..."}},
     .run = &RunBatchCommand}};

} // namespace
