#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ResultTables.h"
#include "qvBasic.h"

/// \brief `analysis.json`: what gave the numbers (the input files with their
/// SHA-256, the calibration, the background settings, the ROI shape and size,
/// the threshold factor) and the ROIs themselves, so that an analysis can be
/// checked and opened again. Qt-free.

/// One input file: the slot it was loaded into and the plane taken from it.
struct tAnalysisInput {
  /// "green", "red" or "blue".
  std::string Slot;
  std::string Path;
  std::uint64_t Size = 0;
  /// Lower-case hex.
  std::string Sha256;
  std::int32_t Channel = 0;
  /// A plane number, or "max" for the maximum projection.
  std::string Z = "0";
  std::int32_t T = 0;
};

struct tAnalysisCell {
  tPoints Vertices;
  bool Enabled = true;
};

/// Per slot (Green, Red, Blue) the settings of a loaded channel.
struct tAnalysisChannelSettings {
  bool Loaded = false;
  /// The background percentage, 0 ... 100.
  double Percentage = 5;
  std::uint16_t BlackLevel = 0;
};

struct tAnalysis {
  std::string Program = "fociscope";
  std::string Version;
  /// ISO 8601 with the offset from UTC.
  std::string Created;
  /// The `field` column of the tables.
  std::string Field;
  std::vector<tAnalysisInput> Inputs;
  std::optional<tCalibration> Calibration;
  std::array<tAnalysisChannelSettings, 3> Channels;
  /// Inclusive edges, as the background area is.
  std::optional<TRect> BackgroundArea;
  std::string RoiShape = "round";
  std::int32_t RoiSize = 8;
  std::int32_t ThresholdFactor = 50;
  std::vector<TPoint> Points;
  std::vector<bool> PointsEnabled;
  std::vector<tAnalysisCell> Cells;
};

/// An analysis made now by this program: program, version and time filled in.
tAnalysis NewAnalysis();

/// The JSON text, keys in a fixed order, two-space indent, LF line ends and
/// one after the last line.
std::string AnalysisJson(const tAnalysis &Analysis);

/// Reads an analysis back; EError "Not a Fociscope analysis file." with a
/// second line saying what is wrong.
tAnalysis ParseAnalysisJson(const std::string &Text);

/// ParseAnalysisJson of a file's bytes; EError "Failed to open file." when it cannot be read.
tAnalysis ReadAnalysisFile(const std::string &FileName);

/// The file's SHA-256 in lower-case hex and its size; EError "Failed to open
/// file." when it cannot be read.
struct tFileDigest {
  std::uint64_t Size = 0;
  std::string Sha256;
};
tFileDigest FileDigest(const std::string &Path);

/// The inputs whose file is missing or no longer has its recorded SHA-256:
/// the warning when an analysis is opened, one path a line; empty when all match.
std::string ChangedInputsWarning(const tAnalysis &Analysis);

/// The local time now, ISO 8601 with seconds and the offset ("2027-01-02T15:04:05+01:00").
std::string NowIso8601();
