#pragma once

/// \brief The commands whose units link the GUI library: the ROI group and
/// the measurements draw over pictures, even though the commands draw
/// nothing. Their code lives in fociscope-cli-pictures; fociscope-cli lists
/// them in its usage and hands their command lines over, so that its other
/// commands start without loading that library.

namespace cli {

inline constexpr const char *MeasureSynopsis = "measure [--green FILE] [--red FILE] [--blue FILE] [--image FILE] "
                                               "[--pixel-size UM] "
                                               "[--shape round|square] [--size N] [--background L,T,R,B] "
                                               "--points FILE|--rois FILE [--out DIR] [--field NAME] | "
                                               "measure --analysis FILE [--out DIR] [--field NAME]";

inline constexpr const char *BatchSynopsis = "batch MANIFEST --out DIR [--jobs N] [--shard K/N] [--resume] "
                                             "[--overlays] [--quiet] [--factor PERCENT] [--shape round|square] "
                                             "[--size N]";

/// Runs fociscope-cli-pictures, found beside this program, with the same
/// command line in place of this process; returns only when it cannot.
int RunPicturesTool(int argc, char **argv);

} // namespace cli
