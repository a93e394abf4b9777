#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qvBasic.h"
#include "qvMathHistogram.h"
#include "qvTiffFile.h"

enum : int { ChannelGreen = 0, ChannelRed = 1, ChannelBlue = 2, ChannelCount = 3 };

/// The slots' names, Green, Red, Blue: the results table's headers and the pointer read-out.
inline constexpr const char *ChannelLetters[ChannelCount] = {"G", "R", "B"};

/// The share of darkest samples taken as a slot's background until the user sets another.
inline constexpr double DefaultBackgroundFraction = 0.05;

/// \brief An image file's first page as the loader reads it.
struct tImagePage {
  tUInt16s Samples;
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  std::int32_t PageCount = 0;
};

/// The one image loader of the window and the command line: one plane of a
/// regular file (page 0 unless `Choice` says otherwise), exactly Width x
/// Height samples. Throws EFOpenError (the system's text) when the file
/// cannot be opened, or EError "Failed to open file." (or "Stream read
/// error") with the reason on a second line. `Header` and `Mapping`, when
/// given, receive the file's header and the plane's sample mapping.
tImagePage LoadImagePage(const std::string &FileName, const tPlaneChoice &Choice = {}, tTiffHeader *Header = nullptr,
                         std::optional<tSampleMapping> *Mapping = nullptr);

/// \brief One channel slot: the image, its histogram and its display and
/// background settings. What its percentage box and show command display
/// follows from these (`ChannelControlStatesOf`).
struct TChannel {
  bool Loaded = false;
  std::string Name;
  std::string FileName;
  tUInt16s Samples;
  tUInt16s ParticleMask;
  tHistogram Histogram{};
  bool Visible = true;
  std::uint16_t MinLevel = 0;
  std::uint16_t MaxLevel = 65535;
  std::uint16_t BackgroundLevel = 0;
  std::uint16_t SubtractedBackground = 0;
  double BackgroundFraction = DefaultBackgroundFraction;
  /// The slot index, which is also the Tag of its percentage box.
  int Index = 0;
  /// What the file says of the loaded plane: the channel's own name (empty
  /// where it gives none), its calibration, and for signed and float samples
  /// how they were spread over 16 bits.
  std::string ChannelName;
  std::optional<tPixelSize> PixelSize;
  std::optional<tSampleMapping> Mapping;
  /// The plane taken from the file.
  tPlaneChoice Plane;
};

/// Green, Red, Blue, always in that order.
using TChannels = std::array<TChannel, ChannelCount>;

/// \brief What a change of the channel model asks of the parts that show
/// and measure the slots; the model changes only its own state and says so.
struct tChannelChange {
  /// The composite must be rendered again.
  bool Render = false;
  /// The measurements must be taken again.
  bool Measure = false;
  /// The subtracted backgrounds' caption may have changed.
  bool Label = false;

  tChannelChange &operator|=(const tChannelChange &Other) {
    Render = Render || Other.Render;
    Measure = Measure || Other.Measure;
    Label = Label || Other.Label;
    return *this;
  }
};

/// \brief One plane read for a slot, not yet in it.
struct tSlotPlane {
  int Index = 0;
  tPlaneChoice Choice;
  tTiffPlane Plane;
};

/// \brief The planes of one file read for the free slots (or for one chosen
/// slot), with the file's header.
struct tFilePlanes {
  std::string FileName;
  tTiffHeader Header;
  std::vector<tSlotPlane> Planes;
  /// The file has more channels than there were free slots.
  bool Overflow = false;
};

/// \brief The session's image state: the three channel slots, the common
/// image size, the load count and the background area, with loading,
/// closing and the background levels. Holds no widgets; the session binds
/// controls once. Passive: each change returns what it asks of the display
/// and the measurements (`tChannelChange`), and the caller runs that.
class ChannelModel {
public:
  ChannelModel();
  ChannelModel(const ChannelModel &) = delete;
  ChannelModel &operator=(const ChannelModel &) = delete;

  const TChannels &Channels() const { return channels_; }
  const TChannel &Channel(int Index) const { return channels_[static_cast<std::size_t>(Index)]; }
  std::int32_t ImageWidth() const { return imageWidth_; }
  std::int32_t ImageHeight() const { return imageHeight_; }
  /// Loads since the images were last closed; 0 while nothing is loaded.
  std::int32_t LoadCount() const { return loadCount_; }
  /// Inclusive edges; empty while Left = Right.
  const TRect &BackgroundRect() const { return backgroundRect_; }
  /// The user's decimal separator, accepted in typed percentages besides '.'.
  char DecimalSeparator() const { return decimalSeparator_; }
  void SetDecimalSeparator(char Separator) { decimalSeparator_ = Separator; }
  /// The slot's particle mask plane, which the particle detection writes.
  tUInt16s &ParticleMask(int Index) { return channels_[static_cast<std::size_t>(Index)].ParticleMask; }

  // Slots and loading
  void InitChannel(int Index, const std::string &Name);
  void ClearChannel(int Index);
  /// Reads page 0 of the file (or the plane Choice names) into the slot.
  /// Throws EFOpenError (the system's text), EReadError, or EError with the
  /// system's message; a refused file changes nothing.
  void LoadChannel(const std::string &FileName, int Index, const tPlaneChoice &Choice = {});
  /// A file's channels into the free slots, in file order (plane Z, or
  /// ZMaximum, of frame T): as many dropped files would. Returns how many
  /// were loaded; "All channels are in use. ..." when a channel finds no
  /// free slot, after the ones that found one.
  int LoadFileChannels(const std::string &FileName, std::int32_t Z = 0, std::int32_t T = 0);
  /// The same load for samples already in memory (Width x Height of them).
  void LoadSamples(int Index, std::int32_t Width, std::int32_t Height, tUInt16s Samples, const std::string &FileName);
  void CloseImages();

  // The steps of a load, for a caller that runs each slot's effects itself.
  /// One plane of a file for slot Index, read whole; nothing changes yet.
  tFilePlanes ReadChannelPlanes(const std::string &FileName, int Index, const tPlaneChoice &Choice = {}) const;
  /// A file's channels for the free slots, in file order, read whole
  /// (each page decoded once); "All channels are in use. ..." when no slot
  /// is free. Nothing changes yet.
  tFilePlanes ReadFreeSlotPlanes(const std::string &FileName, std::int32_t Z = 0, std::int32_t T = 0) const;
  /// Puts a plane read by the two above into its slot: the samples, the
  /// histogram and the levels, the file's name and calibration. "Error:
  /// Image must have the same dimension." when its size is not the others'.
  void FillSlot(tSlotPlane &Plane, const tFilePlanes &File);
  /// FillSlot for samples already in memory, without a file's header.
  void FillSlot(int Index, std::int32_t Width, std::int32_t Height, tUInt16s Samples, const std::string &FileName);
  /// After a slot was filled: the background area in force is applied to
  /// the new image (or only the caption follows the cleared subtraction).
  tChannelChange ApplyBackgroundAreaAgain();

  // Background levels
  tChannelChange SetBackgroundFraction(int Index, double Fraction);
  tChannelChange SetBackgroundLevel(int Index, std::uint16_t Level);
  /// Inclusive rectangle in image pixels, left <= right and top <= bottom.
  tChannelChange SetBackgroundFromRect(const TRect &Rect);
  /// The percentage box's text changed (typed or chosen); `Index` is its Tag.
  tChannelChange ComboBoxChange(int Index, const std::string &Text);
  /// acAutoBackground.
  tChannelChange AutoBackground();
  /// acNoBackgroundSub.
  tChannelChange NoBackgroundSubtraction();

  /// Puts the background area and the levels it gave back as they were
  /// (undo): no mean is taken again. The boxes follow.
  tChannelChange RestoreBackground(const TRect &Area, const std::array<std::uint16_t, ChannelCount> &Levels,
                                   const std::array<std::uint16_t, ChannelCount> &Subtracted,
                                   const std::array<double, ChannelCount> &Fractions);

  /// Shows or hides a slot in the composite.
  tChannelChange SetChannelVisible(int Index, bool Value);

  /// The calibration in force: the user's (also "none"), otherwise that of
  /// the channel loaded first since the images were last closed.
  std::optional<tPixelSize> PixelSize() const;
  /// Sets (Source "user") or clears the calibration whatever the files say,
  /// until the images are closed; ResetPixelSize goes back to the files'.
  void SetPixelSize(std::optional<tPixelSize> Value);
  void ResetPixelSize();
  bool PixelSizeSetByUser() const { return userPixelSize_.has_value(); }
  /// The warning of the last load, taken once: a calibration that disagrees
  /// with the first loaded channel's, which holds. Empty when none.
  std::string TakeLoadWarning();

  std::string BackgroundLabelCaption() const;
  std::string BackgroundLabelHint() const;
  bool HasSubtractedBackground() const;

private:
  friend struct tChannelModelProbe;

  /// The common part of both FillSlot: the size check, the slot and its levels.
  void FillSamples(int Index, std::int32_t Width, std::int32_t Height, tUInt16s Samples, const std::string &FileName);
  /// After FillSlot: the file's name, calibration and mapping for the slot.
  void SetPlaneInfo(int Index, const tTiffHeader &Header, const tPlaneChoice &Choice, const tTiffPlane &Plane);
  tChannelChange ApplyBackgroundFraction(int Index, double Fraction);
  tChannelChange ApplyBackgroundLevel(int Index, std::uint16_t Level);
  std::uint32_t PercentileCount(double Fraction) const;
  TChannels channels_;
  std::int32_t imageWidth_ = 0;
  std::int32_t imageHeight_ = 0;
  std::int32_t loadCount_ = 0;
  TRect backgroundRect_{};
  char decimalSeparator_ = '.';
  /// The slot loaded first since the last close, whose calibration holds.
  int calibrationSlot_ = -1;
  std::optional<std::optional<tPixelSize>> userPixelSize_;
  std::string loadWarning_;
};

/// \brief What a slot's percentage box and show command display.
struct tChannelControlStates {
  /// The fraction in force as the box writes it; a front end leaves a box
  /// the user is typing in as it is.
  std::string PercentText;
  /// The box and the show command are usable while the slot holds an image.
  bool PercentEnabled = false;
  bool ShowEnabled = false;
  bool ShowChecked = true;

  friend bool operator==(const tChannelControlStates &, const tChannelControlStates &) = default;
};

/// Green, Red, Blue.
using tChannelsControlStates = std::array<tChannelControlStates, ChannelCount>;

tChannelControlStates ChannelControlStatesOf(const TChannel &Channel);
tChannelsControlStates ChannelControlStatesOf(const ChannelModel &Channels);

/// The pixel size as the window and the information show it: "0.1625 x
/// 0.1625 µm" (6 significant digits).
std::string FormatPixelSize(const tPixelSize &Size);

/// What the status bar says of the loaded files: "Pixel size 0.1625 x
/// 0.1625 µm (ome)" (or "no pixel size"), and for each slot of signed or
/// float samples the values that became 0 and 65535 ("R: -12.5 to 840").
/// Empty while nothing is loaded.
std::string FileNoteOf(const ChannelModel &Channels);

/// The box's text for a fraction: "%6.4f" of the percentage, trailing zeros
/// and point dropped, cut to 5 characters, " %" appended.
std::string FormatPercentText(double Fraction);
/// A typed percentage as a fraction in [0, 1); false when the text is not a
/// number or out of range. Accepts '.' and `DecimalSeparator`.
bool ParsePercentText(const std::string &Text, char DecimalSeparator, double &Fraction);
