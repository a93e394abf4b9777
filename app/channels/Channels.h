#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "qvBasic.h"
#include "qvBracket.h"
#include "qvMathHistogram.h"
#include "qvTiffFile.h"

/// \brief What the model needs from a slot's controls: the percentage box and
/// the show action. The window implements it with its widgets; without
/// controls (command line, tests) a slot simply has none.
class tChannelControls {
public:
  virtual ~tChannelControls() = default;
  virtual void SetComboEnabled(bool Value) = 0;
  virtual bool ComboHasFocus() const = 0;
  virtual std::string ComboText() const = 0;
  virtual void SetComboText(const std::string &Text) = 0;
  virtual void SetShowEnabled(bool Value) = 0;
  virtual void SetShowChecked(bool Value) = 0;
};

enum : int { ChannelGreen = 0, ChannelRed = 1, ChannelBlue = 2, ChannelCount = 3 };

/// The slots' names, Green, Red, Blue: the results table's headers and the pointer read-out.
inline constexpr const char *ChannelLetters[ChannelCount] = {"G", "R", "B"};

/// What a press on the image does: work on the ROIs, or select a background area.
inline constexpr std::uint8_t PointerModeRois = 0;
inline constexpr std::uint8_t PointerModeBackground = 1;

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
/// background settings. The controls are borrowed from the window.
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
  tChannelControls *Controls = nullptr;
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

/// The work of other parts of the program that loading, closing and the
/// background commands set off. Each is optional: an unset hook is skipped.
struct tChannelHooks {
  /// The drop target's AcceptDrops; off for the length of every load.
  std::function<void(bool Accept)> SetDropsAccepted;
  /// Recomputes the Red slot's particle mask from its samples after a Red load.
  std::function<void(const tUInt16s &Samples, tUInt16s &ParticleMask)> UpdateParticleMask;
  /// true after a load: acSelectBackground, acAutoBackground, acCloseFile,
  /// acExportFA and acShowMask on. false at a close: those off, and
  /// acCopyToClipboard and acClearROIs off too.
  std::function<void(bool Enabled)> SetImageCommandsEnabled;
  std::function<void()> LayoutView;
  std::function<void()> RenderComposite;
  std::function<void()> RefreshMeasurements;
  /// Puts the view's picture and the ROIs on the screen (RefreshView past
  /// the bracket, with something loaded).
  std::function<void()> PaintView;
  /// Closing: empties Measurements and CellBoundaries, SelectedMeasurement
  /// := -1, removes every ROI, ResultsChanged := false. Runs with LoadCount 0.
  std::function<void()> ForgetRois;
  std::function<void()> RefreshResultsTable;
  /// lbBG's caption and hint, and whether acNoBackgroundSub is enabled.
  std::function<void(const std::string &Caption, const std::string &Hint, bool NoBackgroundSubEnabled)>
      ShowBackgroundLabel;
  /// acSelectBackground's check mark follows PointerModeBackground.
  std::function<void(bool Checked)> SetSelectBackgroundChecked;
};

/// \brief The session's image state: the three channel slots, the common
/// image size, the load count, the background area and the view update
/// bracket, with loading, closing and the background levels. Holds no
/// widgets; the session binds controls and sets the hooks, once.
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
  /// Depth of the view update bracket.
  std::int32_t UpdateDepth() const { return updateDepth_; }
  bool RefreshPending() const { return refreshPending_; }
  /// Inclusive edges; empty while Left = Right.
  const TRect &BackgroundRect() const { return backgroundRect_; }
  /// PointerModeRois or PointerModeBackground.
  std::uint8_t PointerMode() const { return pointerMode_; }
  /// The user's decimal separator, accepted in typed percentages besides '.'.
  char DecimalSeparator() const { return decimalSeparator_; }
  void SetDecimalSeparator(char Separator) { decimalSeparator_ = Separator; }
  /// The work of the rest of the session; its one owner sets them all at once.
  void SetHooks(tChannelHooks Hooks) { hooks_ = std::move(Hooks); }
  /// The slot's particle mask plane, which the particle detection writes.
  tUInt16s &ParticleMask(int Index) { return channels_[static_cast<std::size_t>(Index)].ParticleMask; }

  // Slots and loading
  void InitChannel(int Index, tChannelControls *Controls, const std::string &Name);
  void ClearChannel(int Index);
  void UpdateChannelControls(int Index);
  /// Reads page 0 of the file into the slot. Throws EFOpenError (the
  /// system's text), EReadError, or EError with the system's message. When
  /// only the Red slot's particle detection fails, the load still completes
  /// with the mask emptied, and then the detection's error is thrown.
  void LoadChannel(const std::string &FileName, int Index, const tPlaneChoice &Choice = {});
  /// A file's channels into the free slots, in file order (plane Z, or
  /// ZMaximum, of frame T): as many dropped files would. Returns how many
  /// were loaded; "All channels are in use. ..." when a channel finds no
  /// free slot, after the ones that found one.
  int LoadFileChannels(const std::string &FileName, std::int32_t Z = 0, std::int32_t T = 0);
  /// The same load for samples already in memory (Width x Height of them).
  void LoadSamples(int Index, std::int32_t Width, std::int32_t Height, tUInt16s Samples, const std::string &FileName);
  /// Fills the free slots in the order Green, Red, Blue; the first error ends
  /// the list and earlier files stay loaded. A shortcut's name in the list
  /// stands for its target. A failed detection does not end the list: its
  /// error is thrown after the last file, unless a load error ends it first.
  void LoadDroppedFiles(const std::vector<std::string> &FileNames);
  /// Up to three names into Green, Red, Blue (a file of several channels
  /// fills as many slots); the first failure silently ends them. Returns how
  /// many slots were loaded. A failed detection is not silent: the
  /// loads go on and its error is thrown at the end.
  int LoadStartupFiles(const std::vector<std::string> &FileNames);
  void CloseImages();

  // The view update bracket
  void BeginViewUpdate();
  void EndViewUpdate();
  /// Deferred while the bracket is open; paints when the outermost one closes.
  void RefreshView();

  // Background levels
  void SetBackgroundFraction(int Index, double Fraction);
  void SetBackgroundLevel(int Index, std::uint16_t Level);
  /// Inclusive rectangle in image pixels, left <= right and top <= bottom.
  void SetBackgroundFromRect(const TRect &Rect);
  void UpdatePercentText(int Index);
  void UpdateBackgroundLabel();
  void SetPointerMode(std::uint8_t Value);
  /// The percentage box's text changed (typed or chosen); `Index` is its Tag.
  void ComboBoxChange(int Index, const std::string &Text);
  void ComboBoxExit(int Index);
  /// acAutoBackground.
  void AutoBackground();
  /// acSelectBackground, after the window has taken the focus from its controls.
  void SelectBackground();
  /// acNoBackgroundSub.
  void NoBackgroundSubtraction();

  /// Puts the background area and the levels it gave back as they were
  /// (undo): no mean is taken again. The boxes, the label, the measurements
  /// and the composite follow.
  void RestoreBackground(const TRect &Area, const std::array<std::uint16_t, ChannelCount> &Levels,
                         const std::array<std::uint16_t, ChannelCount> &Subtracted,
                         const std::array<double, ChannelCount> &Fractions);

  /// Shows or hides a slot in the composite.
  void SetChannelVisible(int Index, bool Value);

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

  // A load's outer bracket: drops refused and the view bracket open.
  void BeginLoad();
  void EndLoad();
  /// LoadChannel, giving back the Red detection's failure instead of throwing it.
  std::exception_ptr LoadChannelFile(const std::string &FileName, int Index, const tPlaneChoice &Choice = {});
  /// LoadFileChannels, giving back the Red detection's failure; `loaded`
  /// is raised by each slot filled.
  std::exception_ptr LoadFileChannelsOf(const std::string &FileName, std::int32_t Z, std::int32_t T, int &loaded);
  /// After LoadPage: the file's name, calibration and mapping for the slot.
  void SetPlaneInfo(int Index, const tTiffHeader &Header, const tPlaneChoice &Choice, const tTiffPlane &Plane);
  std::exception_ptr LoadPage(int Index, std::int32_t Width, std::int32_t Height, tUInt16s Samples,
                              const std::string &FileName);
  bool ApplyBackgroundFraction(int Index, double Fraction);
  bool ApplyBackgroundLevel(int Index, std::uint16_t Level);
  std::uint32_t PercentileCount(double Fraction) const;
  void WriteComboText(TChannel &Channel, const std::string &Text);
  TChannels channels_;
  std::int32_t imageWidth_ = 0;
  std::int32_t imageHeight_ = 0;
  std::int32_t loadCount_ = 0;
  std::int32_t updateDepth_ = 0;
  bool refreshPending_ = false;
  TRect backgroundRect_{};
  std::uint8_t pointerMode_ = 0;
  char decimalSeparator_ = '.';
  tChannelHooks hooks_;
  bool writingPercentText_ = false;
  /// The slot loaded first since the last close, whose calibration holds.
  int calibrationSlot_ = -1;
  std::optional<std::optional<tPixelSize>> userPixelSize_;
  std::string loadWarning_;
};

/// The pixel size as the window and the information show it: "0.1625 x
/// 0.1625 µm" (6 significant digits).
std::string FormatPixelSize(const tPixelSize &Size);

/// What the status bar says of the loaded files: "Pixel size 0.1625 x
/// 0.1625 µm (ome)" (or "no pixel size"), and for each slot of signed or
/// float samples the values that became 0 and 65535 ("R: -12.5 to 840").
/// Empty while nothing is loaded.
std::string FileNoteOf(const ChannelModel &Channels);

/// Opens the view update bracket for its lifetime, closing it on every path.
using tViewUpdate = tBracket<ChannelModel, &ChannelModel::BeginViewUpdate, &ChannelModel::EndViewUpdate>;

/// The box's text for a fraction: "%6.4f" of the percentage, trailing zeros
/// and point dropped, cut to 5 characters, " %" appended.
std::string FormatPercentText(double Fraction);
/// A typed percentage as a fraction in [0, 1); false when the text is not a
/// number or out of range. Accepts '.' and `DecimalSeparator`.
bool ParsePercentText(const std::string &Text, char DecimalSeparator, double &Fraction);
