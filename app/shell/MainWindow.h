#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>

#include "Channels.h"
#include "CompositeView.h"
#include "FocalAdhesionReport.h"
#include "ImagePointer.h"
#include "MeasureKeys.h"
#include "Measurements.h"
#include "ParticleMaskDisplay.h"
#include "qvActions.h"
#include "qvROI.h"

class QComboBox;
class QLabel;
class QSlider;
class QSplitter;
class QStatusBar;
class QTableWidget;
class tImageScrollBox;
class tImageView;
class tSimpleDropFile;
class tUserInterface;

/// \brief The main window: owns the whole state of the running program and
/// the controls, builds the commands, menus and tool bar, and wires the
/// plain classes that do the work (channel model, display, ROI group,
/// measurements, particle mask, focal adhesion report).
///
/// The measurements (`Measure`, with `SG` as their table) and the pointer
/// work on the image (`Pointer`, fed by Image1's converted events) install
/// the ROI group's four events themselves; keys reach `FormKeyUp` through an
/// application-wide event filter, before the focused control. The particle
/// mask (`Mask`) reaches the Red slot, the composite, `lbFactor` and
/// `acShowMask` through its hooks; TrackBar1 and "Show mask" call it.
/// Commands: the `ac*Execute` members, bound once in `CreateActions`.
class TVuzuzaduVovovoForm : public QMainWindow {
  Q_OBJECT
public:
  /// Runs the start-up (`FormCreate`); `Arguments` are the files named on the
  /// command line (Green, Red, Blue).
  TVuzuzaduVovovoForm(tUserInterface &UI, const std::vector<std::string> &Arguments, QWidget *Parent = nullptr);
  ~TVuzuzaduVovovoForm() override;

  // ---- State ------------------------------------------------------------------
  tUserInterface &UI;
  /// Channel slots, common image size, LoadCount, view bracket, backgrounds.
  ChannelModel Model;
  /// Composite, view layout, HalfSize, ShowMask, view margins.
  CompositeView Display;
  std::unique_ptr<tqvRegionOfInterestGroup> RoiGroup;
  /// Accepts files dropped on the window; a Qt child of the window.
  tSimpleDropFile *DropTarget = nullptr;
  /// Shape of point ROIs: 0 round, 1 square.
  std::uint8_t RoiShape = 0;
  /// ROI size N, 1 ... 499; 0 until start-up sets 8.
  std::int32_t RoiSize = 0;
  /// The records, ResultsChanged, the selected record and the results table.
  std::unique_ptr<MeasurementModel> Measure;
  /// Pointer work on Image1: read-out, adding and deleting measurements, cell
  /// outlines, the background band.
  std::unique_ptr<ImagePointer> Pointer;
  /// Cell outlines in drawing order; the group owns them.
  const std::vector<tqvROIPolyline *> &CellBoundaries() const { return Pointer->CellBoundaries; }
  /// The Red slot's particle mask, the threshold factor set by TrackBar1 and
  /// the switch that shows the mask in the composite.
  tParticleMaskDisplay Mask;

  // ---- Controls (each also carries its name as objectName) ---------------------
  QWidget *PanelTop = nullptr;
  tToolBar *ToolBar1 = nullptr;
  /// The zoom commands, at the right of the settings.
  tToolBar *ToolBar2 = nullptr;
  QLabel *Label1 = nullptr;
  QLabel *Label2 = nullptr;
  QLabel *Label3 = nullptr;
  QLabel *Label4 = nullptr;
  QComboBox *cbGreen = nullptr;
  QComboBox *cbRed = nullptr;
  QComboBox *cbBlue = nullptr;
  QComboBox *cbROISize = nullptr;
  QSlider *TrackBar1 = nullptr;
  QLabel *lbFactor = nullptr;
  QLabel *lbBG = nullptr;
  QSplitter *Splitter1 = nullptr;
  tImageScrollBox *SBox = nullptr;
  tImageView *Image1 = nullptr;
  QWidget *PanelRight = nullptr;
  QTableWidget *SG = nullptr;
  QStatusBar *SBar = nullptr;
  /// The zoom in percent, at the right of the status bar.
  QLabel *lbZoom = nullptr;
  QMenuBar *MainMenu1 = nullptr;
  tImageList *ImageList1 = nullptr;

  // ---- Commands ---------------------------------------------------------------
  QAction *acLoadGreen = nullptr;
  QAction *acLoadRed = nullptr;
  QAction *acLoadBlue = nullptr;
  QAction *acShowGreen = nullptr;
  QAction *acShowRed = nullptr;
  QAction *acShowBlue = nullptr;
  QAction *acROICircle = nullptr;
  QAction *acROISquare = nullptr;
  QAction *acSelectBackground = nullptr;
  QAction *acNoBackgroundSub = nullptr;
  QAction *acZoomHalf = nullptr;
  QAction *acZoomIn = nullptr;
  QAction *acZoomOut = nullptr;
  QAction *acZoomFit = nullptr;
  QAction *acZoomActual = nullptr;
  QAction *acCopyToClipboard = nullptr;
  QAction *acExit = nullptr;
  QAction *acCloseFile = nullptr;
  QAction *acClearROIs = nullptr;
  QAction *acAutoBackground = nullptr;
  QAction *acShowMask = nullptr;
  QAction *acExportFA = nullptr;
  QAction *acAbout = nullptr;

  tDescription MenuDescription() const;
  tDescription ToolBarDescription() const;
  tDescription ZoomToolBarDescription() const;

  // ---- Operations ---------------------------------------------------------------
  bool HasMeasurements() const;
  /// The window may close: asks first when unexported results would be lost.
  bool FormCloseQuery();
  void SetRoiShape(std::uint8_t Shape);
  void SetRoiSize(std::int32_t N);
  void UpdateRoiSizeText();
  void ClearRois();
  void ShowApplicationHint(const QString &Hint);
  void RefreshMeasurements();
  void RefreshResultsTable();
  void LoadDroppedFiles(const std::vector<std::string> &FileNames);

  // Command handlers
  void OpenChannelFile(int Channel);
  void acShowChannelExecute(int Channel);
  void acCloseFileExecute();
  void acSelectBackgroundExecute();
  void acCopyToClipboardExecute();
  void acExportFAExecute();
  void acAboutExecute();
  void cbROISizeChange();
  void cbROISizeExit();

  // Pointer on the image, in view pixels.
  void Image1MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y);
  void Image1MouseMove(TShiftState Shift, int X, int Y);
  void Image1MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y);
  /// A key released anywhere in the window; true when it is consumed.
  bool FormKeyUp(TKey Key, TShiftState Shift);

protected:
  bool event(QEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;

private:
  void FormCreate(const std::vector<std::string> &Arguments);
  void CreateControls();
  void CreateActions();
  void CreateZoomActions();
  QAction *MakeAction(QAction *&Field, const char *Name, const char *Caption, const char *Hint, int Picture,
                      bool Checkable, std::function<void()> Execute);
  void BindMeasurements();
  void BindChannelModel();
  void BindDisplay();
  void BindParticleMask();
  /// Image1 and SBox to the display's zoom and scroll position, both ways.
  void BindZoom();
  /// The view's middle: where the zoom commands zoom about.
  QPoint ViewMiddle() const;
  /// What the focal adhesion report reads from the window, borrowed.
  tFAInput FocalAdhesionInput() const;
  /// Runs a handler Qt calls; its failure is shown, never thrown into Qt.
  void Guard(const std::function<void()> &Handler);
  /// RefreshView past the bracket: the group's picture and the ROIs onto Image1.
  void PaintView();
  void SetImageCommandsEnabled(bool Enabled);
  void ClearMeasurementState();
  /// The screen's work area, as the window's frame must keep to it.
  TRect ScreenWorkArea() const;
  /// The work area the client may take: the screen's less the menu bar and the frame.
  tLayoutMetrics ReadLayoutMetrics() const;
  void ApplyViewLayout(const tViewLayout &Layout, const tLayoutMetrics &Metrics);
  void TakeFocusFromControls();
  /// Gives the focus to the window when a box being typed in has it.
  void LeaveEditBox();
  bool IsEditBox(const QWidget *Widget) const;
  QWidget *CreateTopPanel(QWidget *Client);
  QWidget *CreateViewAndResults(QWidget *Client);
  void ConnectControls();
  /// The right panel's width that shows every column of three channels whole.
  int ResultsPanelWidth() const;

  std::array<std::unique_ptr<tChannelControls>, ChannelCount> channelControls_;
  /// SG and Image1 as the measurements and the pointer work see them.
  std::unique_ptr<tResultsTableView> resultsTable_;
  std::unique_ptr<tImageControl> image1Control_;
  /// Buffers of the focal adhesion export, kept between runs; no result.
  tFAWorkspace faWorkspace_;
};
