#pragma once

#include <exception>
#include <optional>
#include <string>

#include <QImage>

#include "Analysis.h"
#include "AnalysisFile.h"
#include "Channels.h"
#include "CompositeView.h"
#include "EditState.h"
#include "FocalAdhesionReport.h"
#include "ImagePointer.h"
#include "LabelCells.h"
#include "MeasureKeys.h"
#include "Measurements.h"
#include "ParticleMaskDisplay.h"
#include "RoiFiles.h"
#include "ViewLayout.h"
#include "qvROI.h"
#include "qvROIDraw.h"

/// \brief Enabled and checked states of the window's commands, all of them
/// one function of the session's state (`tSession::CommandStates`).
struct tCommandStates {
  /// "Select and set background", "Auto background", "Close image", "Copy FA
  /// analysis results to clipboard", "Open ROIs..." and "Save ROIs...": on
  /// while an image is loaded.
  bool ImageCommands = false;
  /// "Show mask": on while an image is loaded, and at start-up.
  bool ShowMask = true;
  /// "Copy result to clipbaord": on while measurements exist.
  bool CopyResults = false;
  /// "Clear all ROIs": on while any ROI exists, a point or a cell outline.
  bool ClearRois = false;
  /// "No background subtraction": on while a background is subtracted, and at start-up.
  bool NoBackgroundSubtraction = false;
  /// "Select and set background" is checked while a press selects a background area.
  bool SelectBackgroundChecked = false;
  bool ZoomHalfChecked = false;
  bool ShowMaskChecked = false;
  bool RoundRoisChecked = true;
  bool SquareRoisChecked = false;
  /// The status bar's note on the files: the pixel size in force and, for
  /// signed and float samples, how each channel was spread over 16 bits.
  std::string FileNote;

  friend bool operator==(const tCommandStates &, const tCommandStates &) = default;
};

/// \brief What a session tells the front end that shows it. Each event has
/// this one listener; a front end without widgets (the command line) keeps
/// the defaults, which do nothing.
class tSessionFrontEnd {
public:
  virtual ~tSessionFrontEnd() = default;
  /// Files may be dropped on the window; off for the length of every load.
  virtual void SetDropsAccepted(bool) {}
  /// After every command, also one that failed.
  virtual void ShowCommandStates(const tCommandStates &) {}
  /// Each slot's percentage box and show command, after every command and
  /// while drops are still refused. A box the user is typing in keeps the
  /// typed text until it is left.
  virtual void ShowChannelControls(const tChannelsControlStates &) {}
  /// The subtracted backgrounds' caption and hint.
  virtual void ShowBackgroundLabel(const std::string &, const std::string &) {}
  /// The zoom or the scroll position changed: scroll bars, "Fit to window"
  /// and the zoom in the status bar follow.
  virtual void ShowZoom(const tViewZoom &) {}
  /// The threshold factor's caption.
  virtual void SetFactorText(const std::string &) {}
  /// The status bar: the pointer read-out.
  virtual void SetStatusText(const std::string &) {}
  /// Takes the keyboard focus from the boxes, so the keys reach the ROIs.
  virtual void ClearFocus() {}
  virtual void SetClipboardText(const std::string &) {}
  /// A note for the user that is not an error (skipped ROIs, a failed check
  /// of the focal adhesion input).
  virtual void ShowInformation(const std::string &) {}
  /// A warning the user answers before a command goes on (a ROI file made for
  /// another image size); without a user to ask, the command goes on.
  virtual bool Confirm(const std::string &) { return true; }
  /// Puts the view of the group's picture, with every ROI drawn on it, on the screen.
  virtual void PaintView(tqvGroupPicture &) {}
  /// The work area and scroll bars, read at each layout.
  virtual tLayoutMetrics ReadLayoutMetrics(const tLayoutMetrics &Default) { return Default; }
  /// Sizes the image view and the window around it.
  virtual void ApplyLayout(const tViewLayout &, const tLayoutMetrics &) {}
};

/// \brief One session of Fociscope: owns the channel model, the ROI group,
/// the measurements, the pointer work on the image, the display and the
/// Red channel's particle mask. The parts are passive; each command method
/// calls them in the order of its effects, top to bottom, and what the user
/// must see goes to the front end once, at the command's end.
class tSession {
public:
  /// `Image1` is the image control the pointer work captures and paints on.
  tSession(tSessionFrontEnd &FrontEnd, tImageControl &Image1);
  ~tSession();
  tSession(const tSession &) = delete;
  tSession &operator=(const tSession &) = delete;

  ChannelModel &Channels() { return channels_; }
  const ChannelModel &Channels() const { return channels_; }
  tqvRegionOfInterestGroup &Group() { return group_; }
  const tqvRegionOfInterestGroup &Group() const { return group_; }
  /// The view's picture: the composite with the ROIs drawn over it.
  tqvGroupPicture &Picture() { return picture_; }
  const tqvGroupPicture &Picture() const { return picture_; }
  MeasurementModel &Measure() { return measure_; }
  const MeasurementModel &Measure() const { return measure_; }
  ImagePointer &Pointer() { return pointer_; }
  const ImagePointer &Pointer() const { return pointer_; }
  CompositeView &Display() { return display_; }
  const CompositeView &Display() const { return display_; }
  tParticleMaskDisplay &Mask() { return mask_; }
  const tParticleMaskDisplay &Mask() const { return mask_; }
  tAnalysis &Analysis() { return analysis_; }
  const tAnalysis &Analysis() const { return analysis_; }

  bool HasMeasurements() const { return !measure_.Measurements().empty(); }
  /// Closing or clearing would lose work: measurements not copied or saved
  /// since they last changed, or cell outlines not saved or exported as
  /// they are now.
  bool HasUnsavedWork() const;
  /// The states of the window's commands; the front end is told them after every command.
  tCommandStates CommandStates() const;
  /// What the focal adhesion report reads: the slots, the drawn outlines and
  /// the factor; with the cells of a label image, the lookup of the label plane.
  tFAInput FocalAdhesionInput() const;
  /// The cells of the label image last opened, while the outlines are
  /// exactly theirs (in order, every one enabled); null otherwise, and the
  /// outlines assign the particles.
  const std::vector<tLabelCell> *LabelCellsInForce() const;
  /// The point ROIs (the measurements, in their order) and the cell outlines
  /// (in drawing order), as a ROI file keeps them.
  tRoiSet Rois() const;

  // ---- Commands: one method per user command ----
  // Each runs its effects top to bottom and tells the front end the command
  // states once, at its end, whichever way it ends.

  /// "Load Green/Red/Blue channel". Throws the loader's errors; when only
  /// the Red slot's particle detection fails, the load completes first.
  void LoadChannel(int Index, const std::string &FileName, const tPlaneChoice &Choice = {});
  /// Restoring an analysis: each slot's percentage and black level.
  void RestoreChannelLevels(const tAnalysisFile &Analysis);
  /// "Pixel size...": sets (micrometres) or, with nothing, clears the
  /// calibration over what the files say; ResetPixelSize goes back to theirs.
  void SetPixelSize(std::optional<double> Microns);
  void ResetPixelSize();
  /// The same load for samples already in memory (Width x Height of them).
  void LoadSamples(int Index, std::int32_t Width, std::int32_t Height, tUInt16s Samples, const std::string &FileName);
  /// Files dropped on the window: images fill the free slots in the order
  /// Green, Red, Blue, then ROI files among them open as ROIs.
  void LoadDroppedFiles(const std::vector<std::string> &FileNames);
  /// Files named on the command line, up to three, into Green, Red, Blue;
  /// the first failure silently ends them. Returns how many loaded.
  int LoadStartupFiles(const std::vector<std::string> &FileNames);
  /// "Close image": the images, every ROI and the results go.
  void CloseImages();
  /// "Show Green/Red/Blue channel".
  void SetChannelVisible(int Index, bool Visible);
  /// A slot's percentage box: its text changed, or the box was left (which
  /// shows the fraction in force in the box again).
  void SetPercentText(int Index, const std::string &Text);
  void LeavePercentBox(int Index);
  /// "Auto background", "Select and set background", "No background subtraction".
  void AutoBackground();
  void SelectBackground();
  void NoBackgroundSubtraction();
  /// The background area (inclusive image pixels), as a band dragged on the image sets it.
  void SetBackgroundArea(const TRect &Area);
  /// "Use round ROIs", "Use square ROIs" and the size box.
  void SetRoiShape(tRoiShape Shape);
  void SetRoiSize(std::int32_t N);
  /// Pointer events on the image, in view pixels, with the ROI engine's buttons and shift bits.
  void PointerDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  void PointerMove(TShiftState Shift, int X, int Y);
  void PointerUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  /// A key released in the window; true when it is consumed.
  bool KeyUp(TKey Key, TShiftState Shift, tKeyFocus Focus);
  /// A row of the results table picked by the user.
  void PickResultRow();
  /// A row of the "Cells" tab picked: that outline is selected (not while one is drawn).
  void SelectCell(int Row);
  /// A Shift-click's measurement at image pixel (X, Y): a new point, or the
  /// one whose area holds it selected.
  void AddMeasurement(std::int32_t X, std::int32_t Y);
  void MoveMeasurement(int Index, std::int32_t X, std::int32_t Y);
  void DeleteMeasurement(int Index);
  /// A finished cell outline, as restoring one does.
  void AddCell(const tPoints &Points);
  /// "Clear all ROIs".
  void ClearRois();
  /// "Copy result to clipbaord"; EError when there is nothing to copy.
  void CopyResults();
  /// "Copy FA analysis results to clipboard": a failed check is shown as
  /// information; the detection's errors pass on.
  void ExportFocalAdhesions();
  /// The threshold factor's track bar moved to Position.
  void SetThresholdPosition(int Position);
  /// A factor between the track bar's steps, as an analysis file records it.
  void SetThresholdFactor(std::uint8_t Factor);
  /// "Show mask".
  void SetShowMask(bool Value);
  /// "Open ROIs..." (and dropped ROI files): adds the ROIs of a file to
  /// those on the image, each point a measurement in file order (also where
  /// points lie within another's area), each outline a finished cell
  /// outline. All or nothing: a file with a fault changes nothing. The note
  /// on skipped ImageJ ROIs goes to the front end and is returned. A TIFF
  /// (by its first bytes, or named .tif or .tiff) is a label image of the
  /// images' size: each label's outline is added as a cell, in ascending
  /// label order.
  std::string OpenRois(const std::string &FileName);
  /// The same for a set already read; its points and vertices lie on the image.
  void RestoreRois(const tRoiSet &Set);
  /// "Save ROIs...": Rois() to a ROI file of the kind its name asks for;
  /// EError "No opened image." without images, ERoiFileError when the file
  /// cannot be written or would not open again.
  void SaveRois(const std::string &FileName);
  /// "Export results...", once its files are written: the measurements and
  /// outlines are kept there, so closing need not ask.
  void ResultsExported();
  /// Undo's view of the session: the ROIs with the selection, and the
  /// background area with its levels. Restoring puts them back exactly
  /// (ROIs in their order, the measurements and the table's rows with them,
  /// the selected ROI and row), measured with the images and settings now
  /// in force. A restore while an outline or band is drawn ends the drawing.
  tRoiEdits RoiEdits() const;
  void RestoreRoiEdits(const tRoiEdits &Edits);
  tBackgroundEdits BackgroundEdits() const;
  void RestoreBackgroundEdits(const tBackgroundEdits &Edits);

  /// Zoom and scroll; anchors are view pixels whose image point stays put.
  void ZoomIn(std::int32_t AnchorX, std::int32_t AnchorY);
  void ZoomOut(std::int32_t AnchorX, std::int32_t AnchorY);
  /// Wheel notches: positive in, negative out; the view is redrawn once.
  void ZoomSteps(int Steps, std::int32_t AnchorX, std::int32_t AnchorY);
  void FitToWindow();
  void ActualSize(std::int32_t AnchorX, std::int32_t AnchorY);
  /// "Zoom to half size".
  void SetHalfSize(bool Value);
  void ScrollTo(std::int32_t X, std::int32_t Y);
  void ScrollBy(std::int32_t DX, std::int32_t DY);
  /// The view was resized.
  void SetViewArea(std::int32_t Width, std::int32_t Height, std::int32_t ScrollBarExtent);

private:
  /// Hands what the command left for the front end on when a command ends,
  /// then the command states; a command run by another (a dropped ROI file
  /// opened) leaves that to the outer one. A failure to deliver is raised
  /// unless the command is failing already.
  class tCommandEnd {
  public:
    explicit tCommandEnd(tSession &Session) : session_(Session), exceptions_(std::uncaught_exceptions()) {
      ++session_.commandDepth_;
    }
    ~tCommandEnd() noexcept(false);
    tCommandEnd(const tCommandEnd &) = delete;
    tCommandEnd &operator=(const tCommandEnd &) = delete;

  private:
    tSession &session_;
    int exceptions_;
  };

  /// What the user must see, collected while a command runs.
  struct tPending {
    bool ClearFocus = false;
    bool Label = false;
    std::optional<std::string> FactorText;
    std::optional<std::string> StatusText;
    bool Zoom = false;
    /// The view's picture is put on the screen again (with images loaded).
    bool Paint = false;
    bool DropsRefused = false;
  };
  /// The end of the outermost command: the pending effects, then the states.
  void DeliverPending();

  // The display's side of the commands.
  /// Renders the composite and hands it to the ROIs' picture, also what was
  /// made when rendering fails.
  void RenderComposite();
  /// Renders and lays the view out with the metrics the front end reads.
  void LayoutView();
  /// The view transform to the ROI group; scroll bars and zoom follow.
  void ViewMoved();
  /// A channel change's effects: measured again, rendered, the caption.
  void ShowChannelChange(const tChannelChange &Change);
  void RefreshView() { pending_.Paint = true; }
  void HandOn(const tPointerOutcome &Outcome);

  // The load, one slot at a time.
  void RefuseDrops();
  /// A plane read for a slot goes in, in the order of a load's effects; a
  /// failed particle detection comes back, the load complete without a mask.
  std::exception_ptr LoadPlane(tSlotPlane &Plane, const tFilePlanes &File);
  /// The effects of a filled slot: the Red mask, the background area applied
  /// again, the layout (first image) or the composite, the measurements.
  std::exception_ptr SlotFilled(int Index);
  /// The planes of a file into the free slots; "All channels are in use.
  /// ..." after them when the file has more.
  std::exception_ptr LoadFreeSlots(const std::string &FileName);

  /// The outlines as last saved or exported: changed ones are unsaved work.
  std::vector<tPoints> CellOutlines() const;
  void MarkCellsSaved() { savedCells_ = CellOutlines(); }
  std::string OpenLabelImage(const std::string &FileName);
  /// A calibration that disagrees with the first loaded channel's, once.
  void ShowLoadWarning();
  void WireGroup();

  tSessionFrontEnd &frontEnd_;
  tAnalysis analysis_;
  ChannelModel &channels_ = analysis_.Channels();
  tqvRegionOfInterestGroup &group_ = analysis_.Group();
  MeasurementModel &measure_ = analysis_.Measure();
  tParticleMaskDisplay &mask_ = analysis_.Mask();
  tqvGroupPicture picture_{group_};
  ImagePointer pointer_;
  CompositeView display_;
  /// Buffers of the focal adhesion export, kept between runs; no result.
  tFAWorkspace faWorkspace_;
  std::vector<tPoints> savedCells_;
  /// The label image last opened: its cells, and for every pixel the
  /// position + 1 of its cell among them. Kept until the images close or
  /// the ROIs are cleared; in force only while the outlines are its cells.
  std::vector<tLabelCell> labelCells_;
  std::vector<std::int32_t> labelPlane_;
  bool hadImages_ = false;
  int commandDepth_ = 0;
  tPending pending_;
};
