#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>

#include "MeasureKeys.h"
#include "Session.h"
#include "qvActions.h"
#include "qvROI.h"

class QComboBox;
class QLabel;
class QSlider;
class QSplitter;
class QStatusBar;
class QTabWidget;
class QTableWidget;
class tHistogramView;
class tResultsView;
class tImageScrollBox;
class tImageView;
class tResultsGrid;
class tSimpleDropFile;
class tUndoHistory;
class tUserInterface;

/// \brief The main window: the controls, the commands with their menus and
/// tool bar, and the wiring between them and the session (`tSession`), which
/// owns the whole state of the running program and does the work. The
/// window is the session's front end: it shows what the session reports and
/// hands it the user's commands, pointer events on Image1 and keys.
///
/// Keys reach `FormKeyUp` through an application-wide event filter, before
/// the focused control. Commands: the `ac*Execute` members, bound once in
/// `CreateActions`. Every control carries its name as objectName, which is
/// how tests find them.
class TVuzuzaduVovovoForm : public QMainWindow, private tSessionFrontEnd {
  Q_OBJECT
public:
  /// Runs the start-up (`FormCreate`); `Arguments` are the files named on the
  /// command line (Green, Red, Blue).
  TVuzuzaduVovovoForm(tUserInterface &UI, const std::vector<std::string> &Arguments, QWidget *Parent = nullptr);
  ~TVuzuzaduVovovoForm() override;

  tSession &Session() { return *session_; }
  const tSession &Session() const { return *session_; }
  tUndoHistory &History() { return *history_; }
  /// The window may close: asks first when unsaved work would be lost.
  bool FormCloseQuery();

protected:
  bool event(QEvent *Event) override;
  bool eventFilter(QObject *Watched, QEvent *Event) override;
  void closeEvent(QCloseEvent *Event) override;

private:
  // ---- Construction ----
  void FormCreate(const std::vector<std::string> &Arguments);
  void CreateActions();
  void CreateZoomActions();
  QAction *MakeAction(QAction *&Field, const char *Name, const char *Caption, const char *Hint, int Picture,
                      bool Checkable, std::function<void()> Execute);
  tDescription MenuDescription() const;
  tDescription ToolBarDescription() const;
  tDescription ZoomToolBarDescription() const;
  void CreateControls();
  QWidget *CreateTopPanel(QWidget *Client);
  QWidget *CreateViewAndResults(QWidget *Client);
  void ConnectControls();
  /// Image1 and SBox to the display's zoom and scroll position, both ways.
  void ConnectZoom();
  /// The view's middle: where the zoom commands zoom about.
  QPoint ViewMiddle() const;
  /// The right panel's width that shows every column of three channels whole.
  int ResultsPanelWidth() const;

  // ---- Operations ----
  void SetRoiShape(tRoiShape Shape);
  void SetRoiSize(std::int32_t N);
  void UpdateRoiSizeText();
  void ShowApplicationHint(const QString &Hint);
  void OpenChannelFile(int Channel);
  /// The plane of a file for a "Load … channel" command: which channel
  /// (listing the names the file gives), Z plane or projection, frame;
  /// nothing when the user cancels.
  std::optional<tPlaneChoice> AskPlaneChoice(const std::string &FileName, int Channel);
  void acPixelSizeExecute();
  void acShowChannelExecute(int Channel);
  void acOpenROIsExecute();
  void acSaveROIsExecute();
  void acExportResultsExecute();
  void acOpenAnalysisExecute();
  void acCloseFileExecute();
  void acClearROIsExecute();
  void acSelectBackgroundExecute();
  void acExportFAExecute();
  void acAboutExecute();
  void cbROISizeChange();
  void cbROISizeExit();
  /// Marks a box whose text is not in force, and says why in the status
  /// bar; a text in force clears the mark.
  void ShowBoxText(QComboBox *Box, bool InForce, const std::string &Why);
  /// A percentage box's text after a change: in force or marked.
  void CheckPercentText(int Channel);
  /// A step of the track bar; its failure is shown once the step is over.
  void TrackBar1Change(int Position);
  /// Stops the slider's repeat and shows the failure, unless it is still pressed.
  void EndFailedFactorStep();
  void ShowFactorError();
  /// A key released anywhere in the window; true when it is consumed.
  bool FormKeyUp(TKey Key, TShiftState Shift);
  /// Runs a handler Qt calls; its failure is shown, never thrown into Qt.
  void Guard(const std::function<void()> &Handler);
  void TakeFocusFromControls();
  /// Gives the focus to the window when a box being typed in has it.
  void LeaveEditBox();
  bool IsEditBox(const QWidget *Widget) const;
  /// The screen's work area, as the window's frame must keep to it.
  TRect ScreenWorkArea() const;
  /// What follows the session's state without an event of its own: the
  /// histogram and the cells tab, each drawn again only when what it shows
  /// changed. Runs after every handler.
  void ShowDerivedViews();
  /// Undo's and Redo's texts and enabled states follow the history.
  void ConnectUndo();
  void ShowHistogram();
  void ShowCells();
  /// The cells tab's current row follows the selected outline.
  void ShowSelectedCell();
  /// The histogram's line was dragged to Level: the percentage of the
  /// samples below it goes into the channel's box, as if typed.
  void HistogramLevelDragged(std::uint16_t Level);
  void SGCellsClick(int Row);

  // ---- tSessionFrontEnd ----
  void SetDropsAccepted(bool Accept) override;
  void ShowCommandStates(const tCommandStates &States) override;
  void ShowChannelControls(const tChannelsControlStates &States) override;
  void ShowBackgroundLabel(const std::string &Caption, const std::string &Hint) override;
  void ShowZoom(const tViewZoom &Zoom) override;
  void ShowInformation(const std::string &Text) override;
  bool Confirm(const std::string &Text) override;
  void SetFactorText(const std::string &Text) override;
  void SetStatusText(const std::string &Text) override;
  void ClearFocus() override;
  void SetClipboardText(const std::string &Text) override;
  void PaintView(tqvGroupPicture &Picture) override;
  /// The work area the client may take: the screen's less the menu bar and the frame.
  tLayoutMetrics ReadLayoutMetrics(const tLayoutMetrics &Default) override;
  void ApplyLayout(const tViewLayout &Layout, const tLayoutMetrics &Metrics) override;

  tUserInterface &UI;
  /// Made once the controls exist; everything the program holds lives there.
  std::unique_ptr<tSession> session_;
  /// The field name of the analysis last opened, kept for exports while
  /// its Red file is the one loaded.
  struct tOpenedAnalysis {
    std::string RedFile;
    std::string Field;
  };
  std::optional<tOpenedAnalysis> openedAnalysis_;
  /// Undo and Redo of the session's edits.
  std::unique_ptr<tUndoHistory> history_;
  /// The images the history belongs to (each slot's samples).
  std::array<const void *, ChannelCount> imagesShown_{};
  /// Accepts files dropped on the window; a Qt child of the window.
  tSimpleDropFile *DropTarget = nullptr;

  // ---- Controls ----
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
  /// The results table and the cells, one tab each.
  QTabWidget *ResultsTabs = nullptr;
  tResultsView *SG = nullptr;
  QTableWidget *SGCells = nullptr;
  tHistogramView *Histogram = nullptr;
  QStatusBar *SBar = nullptr;
  /// The zoom in percent, at the right of the status bar.
  QLabel *lbZoom = nullptr;
  /// The pixel size in force and the sample mapping of the loaded files.
  QLabel *lbFile = nullptr;
  QMenuBar *MainMenu1 = nullptr;
  tImageList *ImageList1 = nullptr;

  // ---- Commands ----
  QAction *acLoadGreen = nullptr;
  QAction *acLoadRed = nullptr;
  QAction *acLoadBlue = nullptr;
  QAction *acOpenROIs = nullptr;
  QAction *acSaveROIs = nullptr;
  QAction *acExportResults = nullptr;
  QAction *acOpenAnalysis = nullptr;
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
  QAction *acPixelSize = nullptr;
  QAction *acUndo = nullptr;
  QAction *acRedo = nullptr;

  /// The window is writing a percentage box's text from the command states.
  bool writingPercentText_ = false;
  /// SG and Image1 as the measurements and the pointer work see them.
  std::unique_ptr<tResultsGrid> resultsGrid_;
  std::unique_ptr<tImageControl> image1Control_;

  /// What the cells tab was last made from: the outlines with their enabled
  /// states, the Red samples, the threshold factor and the pixel size.
  struct tCellsKey {
    std::vector<std::pair<tPoints, bool>> Cells;
    const void *Red = nullptr;
    bool RedLoaded = false;
    std::uint8_t Factor = 0;
    std::size_t MaskSize = 0;
    double MicronsPerPixel = 0;
    friend bool operator==(const tCellsKey &, const tCellsKey &) = default;
  };
  tCellsKey cellsShown_;
  bool cellsEverShown_ = false;
  /// The pointer is held down on TrackBar1.
  bool trackBarPressed_ = false;
  /// A track bar step's failure not yet shown.
  std::string factorError_;
  /// EndFailedFactorStep is on its way.
  bool factorStepEnding_ = false;
};
