#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qvBasic.h"

/// \brief One field of view of a batch, as a row of its manifest gives it.
/// Paths are resolved against the manifest's folder; empty where not given.
struct tManifestField {
  int Line = 0;     // the row's line in the manifest
  int Position = 0; // counted from 0 in manifest order
  std::string Field;
  /// The field's name made safe as a folder name: unique in the manifest.
  std::string SafeName;
  /// Green, Red, Blue: one file per slot ...
  std::array<std::string, 3> Channels;
  /// ... or one multi-channel file with the channel (from 1) of each slot,
  /// 0 where the slot stays empty; without any, its channels fill the slots
  /// in file order.
  std::string Image;
  std::array<int, 3> ImageChannels{};
  std::string Rois;
  std::string Labels;
  std::optional<int> Factor;
  std::optional<TRect> Background;
  std::optional<double> PixelSize;
  /// The plane from 1, or 0 for the maximum projection; unset: the first.
  std::optional<int> Z;
};

struct tManifest {
  std::string FileName;
  std::vector<tManifestField> Fields;
};

/// A manifest that cannot be used: nothing has been done yet. The message
/// names the file and the line.
class EManifestError : public EError {
public:
  using EError::EError;
};

/// The columns a manifest may have, in the order `manifest` writes them.
const std::vector<std::string> &ManifestColumns();

/// Reads a manifest: a CSV file with a header row naming its columns (any
/// order, each at most once), one row per field. Refuses, before anything
/// else happens, an unknown or repeated column, a missing `field` column or
/// one naming no channel file or no cells, an empty or repeated field name
/// (also after it is made safe for a folder name), a row without a channel
/// file or without cells, a row with both single-channel files and an
/// `image`, and a malformed number or rectangle.
tManifest ReadManifest(const std::string &FileName);

/// ReadManifest on text already read; FileName names the file in errors and
/// gives the folder that relative paths start from.
tManifest ParseManifest(const std::string &Text, const std::string &FileName);

/// A field's name as a folder name: bytes other than letters, digits, '-',
/// '_' and '.' become '_', and a name that starts with '.' gets a '_' before it.
std::string SafeFieldName(const std::string &Field);
