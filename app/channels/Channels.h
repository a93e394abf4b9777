#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "qvBasic.h"
#include "qvBracket.h"
#include "qvMathHistogram.h"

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

/// \brief Controls kept as plain state, for front ends without widgets and
/// for tests. `Focused` stands for the box having the keyboard focus.
class tPlainChannelControls : public tChannelControls {
public:
  bool ComboEnabled = false;
  bool Focused = false;
  std::string Text;
  bool ShowEnabled = false;
  bool ShowChecked = false;
  int TextWrites = 0;

  void SetComboEnabled(bool Value) override { ComboEnabled = Value; }
  bool ComboHasFocus() const override { return Focused; }
  std::string ComboText() const override { return Text; }
  void SetComboText(const std::string &NewText) override {
    Text = NewText;
    ++TextWrites;
  }
  void SetShowEnabled(bool Value) override { ShowEnabled = Value; }
  void SetShowChecked(bool Value) override { ShowChecked = Value; }
};

enum : int { ChannelGreen = 0, ChannelRed = 1, ChannelBlue = 2, ChannelCount = 3 };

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
  double BackgroundFraction = 0.05;
  /// The slot index, which is also the Tag of its percentage box.
  int Index = 0;
  tChannelControls *Controls = nullptr;
};

/// Green, Red, Blue, always in that order.
using TChannels = std::array<TChannel, ChannelCount>;

/// The work of other parts of the program that loading, closing and the
/// background commands set off. Each is optional: an unset hook is skipped.
struct tChannelHooks {
  /// The drop target's AcceptDrops; off for the length of every load.
  std::function<void(bool Accept)> SetDropsAccepted;
  /// Recomputes the Red slot's ParticleMask after a Red load.
  std::function<void(TChannel &Channel)> UpdateParticleMask;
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
  std::function<void()> ClearMeasurements;
  std::function<void()> RefreshResultsTable;
  /// lbBG's caption and hint, and whether acNoBackgroundSub is enabled.
  std::function<void(const std::string &Caption, const std::string &Hint, bool NoBackgroundSubEnabled)>
      ShowBackgroundLabel;
  /// acSelectBackground's check mark follows PointerMode = 1.
  std::function<void(bool Checked)> SetSelectBackgroundChecked;
};

/// \brief The main window's image state: the three channel slots, the common
/// image size, the load count, the background area and the view update
/// bracket, with loading, closing and the background levels. Holds no
/// widgets; the window binds controls and hooks.
class ChannelModel {
public:
  ChannelModel();
  ChannelModel(const ChannelModel &) = delete;
  ChannelModel &operator=(const ChannelModel &) = delete;

  TChannels Channels;
  std::int32_t ImageWidth = 0;
  std::int32_t ImageHeight = 0;
  std::int32_t LoadCount = 0;
  std::int32_t UpdateDepth = 0;
  bool RefreshPending = false;
  /// Inclusive edges; empty while Left = Right.
  TRect BackgroundRect{};
  /// 0: the pointer works on ROIs; 1: it selects a background area.
  std::uint8_t PointerMode = 0;
  /// The user's decimal separator, accepted in typed percentages besides '.'.
  char DecimalSeparator = '.';
  tChannelHooks Hooks;

  // Slots and loading
  void InitChannel(TChannel &Channel, int Index, tChannelControls *Controls, const std::string &Name);
  void ClearChannel(TChannel &Channel);
  void UpdateChannelControls(TChannel &Channel);
  /// Reads page 0 of the file into the slot. Throws EFOpenError (the
  /// system's text), EReadError, or EError with the system's message. When
  /// only the Red slot's particle detection fails, the load still completes
  /// with the mask emptied, and then the detection's error is thrown.
  void LoadChannel(const std::string &FileName, TChannel &Channel);
  /// Fills the free slots in the order Green, Red, Blue; the first error ends
  /// the list and earlier files stay loaded. A shortcut's name in the list
  /// stands for its target. A failed detection does not end the list: its
  /// error is thrown after the last file, unless a load error ends it first.
  void LoadDroppedFiles(const std::vector<std::string> &FileNames);
  /// Up to three names into Green, Red, Blue; the first failure silently ends
  /// them. Returns how many loaded. A failed detection is not silent: the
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

  std::string BackgroundLabelCaption() const;
  std::string BackgroundLabelHint() const;
  bool HasSubtractedBackground() const;

private:
  // A load's outer bracket: drops refused and the view bracket open.
  void BeginLoad();
  void EndLoad();
  /// LoadChannel, giving back the Red detection's failure instead of throwing it.
  std::exception_ptr LoadChannelFile(const std::string &FileName, TChannel &Channel);
  bool ApplyBackgroundFraction(int Index, double Fraction);
  bool ApplyBackgroundLevel(int Index, std::uint16_t Level);
  std::uint32_t PercentileCount(double Fraction) const;
  void WriteComboText(TChannel &Channel, const std::string &Text);
  bool writingPercentText_ = false;
};

/// Opens the view update bracket for its lifetime, closing it on every path.
using tViewUpdate = tBracket<ChannelModel, &ChannelModel::BeginViewUpdate, &ChannelModel::EndViewUpdate>;

/// The box's text for a fraction: "%6.4f" of the percentage, trailing zeros
/// and point dropped, cut to 5 characters, " %" appended.
std::string FormatPercentText(double Fraction);
/// A typed percentage as a fraction in [0, 1); false when the text is not a
/// number or out of range. Accepts '.' and `DecimalSeparator`.
bool ParsePercentText(const std::string &Text, char DecimalSeparator, double &Fraction);
