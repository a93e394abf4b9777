#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Channels.h"
#include "FocalAdhesionReport.h"
#include "Manifest.h"
#include "Measurements.h"
#include "qvWorkShare.h"

/// \brief What a field's overlay picture shows, borrowed for the drawing.
struct tFieldPicture {
  const ChannelModel *Channels = nullptr;
  /// The detection's label plane; null without a detection.
  const tUInt16s *Labels = nullptr;
  const std::vector<tPoints> *Cells = nullptr;
  const tPoints *Points = nullptr;
  tRoiShape Shape = tRoiShape::Round;
  std::int32_t RoiSize = DefaultRoiSize;
};

/// Draws the overlay picture and gives its PNG bytes; the program that wants
/// pictures brings the drawing (appPictures).
using tOverlayDrawer = std::function<std::string(const tFieldPicture &Picture)>;

/// \brief The settings of a batch that a manifest row can leave to it.
struct tFieldSettings {
  std::uint8_t Factor = 50;
  tRoiShape Shape = tRoiShape::Round;
  std::int32_t RoiSize = DefaultRoiSize;
  std::optional<double> PixelSize;
  /// Set for --overlays; may be called from several workers at once.
  tOverlayDrawer DrawOverlay;
};

/// \brief What one worker keeps from field to field: the detection's buffers,
/// and the threads that may take parts of its field's work.
struct tFieldWorkspace {
  tFAWorkspace FA;
  /// The pool's idle workers, once no field waits any more: the reading of
  /// a field's channels, the digests of its inputs, the particles' shapes
  /// and the rows of its adhesion table are then shared out. Null: alone.
  tWorkShare *Share = nullptr;
};

/// \brief One analysed field: its files by name (points.csv, cells.csv,
/// adhesions.csv, analysis.json, overlay.png; a table only where the field
/// has such objects) and its counts.
struct tFieldOutput {
  std::map<std::string, std::string> Files;
  std::int64_t Cells = 0;
  std::int64_t Adhesions = 0;
  std::int64_t Points = 0;
  /// The SHA-256 of the files the analysis read, by absolute path.
  std::map<std::string, std::string> Digests;
};

/// The input files of a field in a fixed order (channel files or image,
/// ROI file, label image), for its fingerprint.
std::vector<std::string> FieldInputFiles(const tManifestField &Field);

/// What a field's results depend on besides its files' bytes: the
/// settings after the row's own values, as one line of text.
std::string FieldSettingsText(const tManifestField &Field, const tFieldSettings &Settings);

/// Loads the field's channels, reads its cells and points, measures the
/// points, runs the focal adhesion analysis on the cells and builds the
/// field's files. A fault of the field (a file missing or unreadable, sizes
/// that differ, a bad ROI file or label image, a check of the report) is an
/// exception with its message.
tFieldOutput AnalyseField(const tManifestField &Field, const tFieldSettings &Settings, tFieldWorkspace &Workspace);
