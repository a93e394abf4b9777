#include "MainWindow.h"
#include "ResultsGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "CellsTable.h"
#include "FociscopeApplication.h"
#include "HistogramView.h"
#include "ImageView.h"
#include "Pictures.h"
#include "ResultFiles.h"
#include "RoiFiles.h"
#include "SessionResults.h"
#include "ShellText.h"
#include "UndoHistory.h"
#include "UserInterface.h"
#include "qvMessages.h"
#include "qvTiffFile.h"

namespace {

const char *const OpenDialogFilter = "TIFF files (*.tif; *.tiff; *.stk)|*.tif; *.tiff; *.stk|All files (*.*)|*.*";
const char *const RoiDialogFilter = "Fociscope ROIs (*.rois.txt)|*.rois.txt|ImageJ ROIs (*.roi *.zip)|*.roi;*.zip";
// Opening also takes the label images that segmentation programs write.
const char *const RoiOpenDialogFilter = "Fociscope ROIs (*.rois.txt)|*.rois.txt|ImageJ ROIs (*.roi *.zip)|*.roi;*.zip|"
                                        "Label images (*.tif *.tiff)|*.tif;*.tiff";
const char *const AnalysisDialogFilter = "Analysis files|analysis.json;*.json|All files|*.*";
const std::vector<std::string> ResultFileNames{"points.csv", "cells.csv", "adhesions.csv", "analysis.json",
                                               "overlay.png"};

std::string ReplaceResultsQuestion(const std::string &Folder, const std::vector<std::string> &Existing) {
  std::string names;
  for (const std::string &name : Existing)
    names += (names.empty() ? "" : ", ") + name;
  return Folder + " already holds results (" + names + "). Do you want to replace them?";
}

const char *const CloseQuestion = "Results haven't been exported, are you sure that you want to close the images?";
const char *const ClearQuestion = "Results haven't been exported, are you sure that you want to clear all ROIs?";
const char *const AboutCredit = "Fociscope - v0.60, written by the Fociscope developers for counting and measuring "
                                "fluorescent foci.";

const QStringList PercentItems{"0",    "0.01 %", "0.02 %", "0.05 %", "0.1 %", "0.2 %", "0.5 %", "1 %",  "2 %",  "5 %",
                               "10 %", "15 %",   "20 %",   "25 %",   "30 %",  "40 %",  "50 %",  "60 %", "75 %", "90 %"};
const QStringList RoiSizeItems{"2 px",  "3 px",  "4 px",  "5 px",  "6 px",  "7 px",  "8 px",
                               "9 px",  "10 px", "12 px", "15 px", "18 px", "20 px", "25 px",
                               "30 px", "40 px", "50 px", "60 px", "75 px", "100 px"};

// The longest texts the boxes show: a percentage the model writes ("%6.4f"
// cut to five characters) and a size of three digits.
const char *const LongestPercentText = "00.00 %";
const char *const LongestRoiSizeText = "000 px";

QComboBox *MakeComboBox(QWidget *Parent, const char *Name, const QStringList &Items, int Selected,
                        const char *LongestText) {
  auto *box = new QComboBox(Parent);
  box->setObjectName(Name);
  box->setEditable(true);
  // What the user types is what counts: inline completion would apply "60 %"
  // at the first key of "6".
  box->setCompleter(nullptr);
  box->setInsertPolicy(QComboBox::NoInsert);
  box->setMaxVisibleItems(20);
  box->addItems(Items);
  box->setCurrentIndex(Selected);
  // Wide enough for its longest text whole, with the platform's font and frame.
  QStyleOptionComboBox option;
  option.initFrom(box);
  option.editable = true;
  const QFontMetrics metrics = box->fontMetrics();
  int textWidth = metrics.horizontalAdvance(QString::fromLatin1(LongestText));
  for (const QString &item : Items)
    textWidth = std::max(textWidth, metrics.horizontalAdvance(item));
  const QSize contents(textWidth + 4, metrics.height());
  box->setFixedWidth(box->style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, box).width());
  return box;
}

QLabel *MakeLabel(QWidget *Parent, const char *Name, const char *Caption) {
  auto *label = new QLabel(Caption, Parent);
  label->setObjectName(Name);
  return label;
}

/// Image1 as the pointer work sees it: the ROI group's sender, the zoomed
/// image's size, and the canvas it paints on, shown again where it changed.
class tImageViewControl : public tImageControl {
public:
  explicit tImageViewControl(tImageView *View) : view_(View) {}
  void CapturePointer() override { view_->CapturePointer(); }
  void ReleasePointer() override { view_->ReleasePointer(); }
  void SetCursor(TCursor Cursor) override { view_->SetCursor(Cursor); }
  int ControlWidth() const override { return view_->ImageSize().width(); }
  int ControlHeight() const override { return view_->ImageSize().height(); }
  void PaintCanvas(const std::function<void(QPainter &Canvas)> &Painter, const TRect &Area) override {
    QImage &canvas = view_->Canvas();
    if (canvas.isNull())
      return;
    {
      QPainter painter(&canvas);
      Painter(painter);
    }
    view_->update(QRect(Area.Left, Area.Top, Area.Right - Area.Left, Area.Bottom - Area.Top));
  }

private:
  tImageView *view_;
};

char UserDecimalSeparator() {
  const QString point = QLocale().decimalPoint();
  return point.size() == 1 && point[0].unicode() < 128 ? static_cast<char>(point[0].unicode()) : '.';
}

} // namespace

TVuzuzaduVovovoForm::TVuzuzaduVovovoForm(tUserInterface &Interface, const std::vector<std::string> &Arguments,
                                         QWidget *Parent)
    : QMainWindow(Parent), UI(Interface) {
  setObjectName("VuzuzaduVovovoForm");
  setWindowTitle("Fociscope - v0.60");
  setMinimumSize(800, 593);
  ImageList1 = new tImageList(32, 32, this);
  ImageList1->setObjectName("ImageList1");
  FillPictures(*ImageList1);
  CreateActions();
  CreateControls();
  FormCreate(Arguments);
}

TVuzuzaduVovovoForm::~TVuzuzaduVovovoForm() {
  qApp->removeEventFilter(this);
  // FormDestroy: the session and with it every ROI go first, while the
  // controls it reports to still exist; its history before it, which
  // reports its clearing to nobody.
  QObject::disconnect(&history_->Stack(), nullptr, this, nullptr);
  history_.reset();
  session_.reset();
}

// ---- Construction ---------------------------------------------------------------

QAction *TVuzuzaduVovovoForm::MakeAction(QAction *&Field, const char *Name, const char *Caption, const char *Hint,
                                         int Picture, bool Checkable, std::function<void()> Execute) {
  auto *action = new QAction(Caption, this);
  action->setObjectName(Name);
  // The hint is both the tool tip and the status bar text.
  action->setStatusTip(Hint);
  action->setToolTip(Hint);
  action->setCheckable(Checkable);
  action->setIconVisibleInMenu(true);
  SetActionImageIndex(action, Picture, ImageList1);
  connect(action, &QAction::triggered, this, [this, action, Execute = std::move(Execute)] {
    // Check marks belong to the commands: undo Qt's own toggle, the handler sets the state.
    if (action->isCheckable())
      action->setChecked(!action->isChecked());
    // A box being typed in would keep showing its own text over what the
    // command sets, and disabling a focused box sends the focus to the next.
    LeaveEditBox();
    Guard(Execute);
    LeaveEditBox();
  });
  Field = action;
  return action;
}

void TVuzuzaduVovovoForm::CreateActions() {
  MakeAction(acLoadGreen, "acLoadGreen", "Load Green channel", "Open image of green channel", 0, false,
             [this] { OpenChannelFile(ChannelGreen); });
  MakeAction(acLoadRed, "acLoadRed", "Load Red channel", "Open image of red channel", 1, false,
             [this] { OpenChannelFile(ChannelRed); });
  MakeAction(acLoadBlue, "acLoadBlue", "Load Blue channel", "Open image of blue channel", 2, false,
             [this] { OpenChannelFile(ChannelBlue); });
  MakeAction(acOpenROIs, "acOpenROIs", "Open ROIs...", "Open point ROIs and cell outlines saved in a file", -1, false,
             [this] { acOpenROIsExecute(); });
  MakeAction(acSaveROIs, "acSaveROIs", "Save ROIs...", "Save the point ROIs and cell outlines to a file", -1, false,
             [this] { acSaveROIsExecute(); });
  // The window holds them so that their shortcuts work wherever the focus is.
  MakeAction(acExportResults, "acExportResults", "Export results...",
             "Write the result tables, the analysis and an overlay picture to a folder", -1, false,
             [this] { acExportResultsExecute(); });
  MakeAction(acOpenAnalysis, "acOpenAnalysis", "Open analysis...",
             "Open the files, settings and ROIs of an exported analysis", -1, false,
             [this] { acOpenAnalysisExecute(); });
  acOpenROIs->setShortcut(QKeySequence::Open);
  acSaveROIs->setShortcut(QKeySequence::Save);
  acExportResults->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
  addActions({acOpenROIs, acSaveROIs, acExportResults});
  MakeAction(acShowGreen, "acShowGreen", "Show Green channel", "Show or hide green channel", 3, true,
             [this] { acShowChannelExecute(ChannelGreen); });
  MakeAction(acShowRed, "acShowRed", "Show Red channel", "Show or hide red channel", 4, true,
             [this] { acShowChannelExecute(ChannelRed); });
  MakeAction(acShowBlue, "acShowBlue", "Show Blue channel", "Show or hide blue channel", 5, true,
             [this] { acShowChannelExecute(ChannelBlue); });
  MakeAction(acROICircle, "acROICircle", "Use round ROIs", "Use round ROIs", 6, true,
             [this] { SetRoiShape(tRoiShape::Round); });
  MakeAction(acROISquare, "acROISquare", "Use square ROIs", "Use square ROIs", 7, true,
             [this] { SetRoiShape(tRoiShape::Square); });
  MakeAction(acSelectBackground, "acSelectBackground", "Select and set background",
             "Manually select an area and set the mean intensity as the background", 26, true,
             [this] { acSelectBackgroundExecute(); });
  MakeAction(acNoBackgroundSub, "acNoBackgroundSub", "No background subtraction", "Remove background subtraction", 9,
             false, [this] { session_->NoBackgroundSubtraction(); });
  MakeAction(acZoomHalf, "acZoomHalf", "Zoom to half size", "Zoom out and show image in half size", 10, true,
             [this] { session_->SetHalfSize(!session_->Display().HalfSize()); });
  MakeAction(acCopyToClipboard, "acCopyToClipboard", "Copy result to clipbaord", "Copy all measurements to clipboard",
             11, false, [this] { session_->CopyResults(); });
  MakeAction(acExit, "acExit", "Exit", "Close and quit", 12, false, [this] { close(); });
  MakeAction(acCloseFile, "acCloseFile", "Close image", "Close opened images", 13, false,
             [this] { acCloseFileExecute(); });
  MakeAction(acClearROIs, "acClearROIs", "Clear all ROIs", "Remove all ROIs", 14, false,
             [this] { acClearROIsExecute(); });
  MakeAction(acAutoBackground, "acAutoBackground", "Auto background", "Determine background level automatically", 16,
             false, [this] { session_->AutoBackground(); });
  MakeAction(acShowMask, "acShowMask", "Show mask", "", 21, true,
             [this] { session_->SetShowMask(!session_->Mask().ShowMask()); });
  MakeAction(acExportFA, "acExportFA", "Copy FA analysis results to clipboard",
             "Copy quantification of FA to the clipboard", 18, false, [this] { acExportFAExecute(); });
  MakeAction(acAbout, "acAbout", "About...", "", -1, false, [this] { acAboutExecute(); });
  MakeAction(acPixelSize, "acPixelSize", "Pixel size...", "Set, override or clear the pixel size in micrometres", -1,
             false, [this] { acPixelSizeExecute(); });
  MakeAction(acUndo, "acUndo", "Undo", "Take back the last change of the ROIs", PictureUndo, false,
             [this] { history_->Undo(); });
  MakeAction(acRedo, "acRedo", "Redo", "Make the change taken back again", PictureRedo, false,
             [this] { history_->Redo(); });
  acUndo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  acRedo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  addActions({acUndo, acRedo});
  CreateZoomActions();
}

void TVuzuzaduVovovoForm::CreateZoomActions() {
  // Menu and tool bar zoom about the view's middle; the wheel about the pointer.
  MakeAction(acZoomIn, "acZoomIn", "Zoom in", "Enlarge the image one step", PictureZoomIn, false, [this] {
    const QPoint middle = ViewMiddle();
    session_->ZoomIn(middle.x(), middle.y());
  });
  MakeAction(acZoomOut, "acZoomOut", "Zoom out", "Reduce the image one step", PictureZoomOut, false, [this] {
    const QPoint middle = ViewMiddle();
    session_->ZoomOut(middle.x(), middle.y());
  });
  MakeAction(acZoomFit, "acZoomFit", "Fit to window", "Show the whole image as large as the window allows",
             PictureZoomFit, true, [this] { session_->FitToWindow(); });
  MakeAction(acZoomActual, "acZoomActual", "Actual size", "Show one image pixel as one screen pixel", PictureZoomActual,
             false, [this] {
               const QPoint middle = ViewMiddle();
               session_->ActualSize(middle.x(), middle.y());
             });
  // Ctrl+= as well: "+" needs Shift on most keyboards.
  acZoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
  acZoomOut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Minus));
  acZoomFit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_0));
  acZoomActual->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
}

// clang-format off
tDescription TVuzuzaduVovovoForm::MenuDescription() const {
  return {
      "File", "<", acLoadGreen, acLoadRed, acLoadBlue, "-", acOpenROIs, acSaveROIs, "-", acOpenAnalysis, acExportResults, "-", acCloseFile, "-", acExit, ">",
      "View", "<", acShowGreen, acShowRed, acShowBlue, "-", acZoomIn, acZoomOut, acZoomFit, acZoomActual, acZoomHalf,
                   ">",
      "Edit", "<", acUndo, acRedo, "-", acROICircle, acROISquare, "-", acClearROIs, acSelectBackground, acAutoBackground, "-",
                   acPixelSize, "-", acCopyToClipboard, ">",
      "About", "<", acAbout, ">"};
}

tDescription TVuzuzaduVovovoForm::ToolBarDescription() const {
  return {acLoadGreen, acLoadRed, acLoadBlue, acCloseFile, "-",
          acShowGreen, acShowRed, acShowBlue, "-",
          acShowMask, acExportFA, "-",
          acROICircle, acROISquare, acClearROIs, "-",
          acSelectBackground, acNoBackgroundSub, acZoomHalf, "-",
          acCopyToClipboard, "-",
          acExit};
}
tDescription TVuzuzaduVovovoForm::ZoomToolBarDescription() const {
  return {acUndo, acRedo, "-", acZoomIn, acZoomOut, acZoomFit, acZoomActual};
}
// clang-format on

void TVuzuzaduVovovoForm::CreateControls() {
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName("MainMenu1");
  SetMenuImages(MainMenu1, ImageList1);
  setMenuBar(MainMenu1);

  auto *client = new QWidget(this);
  client->setObjectName("ClientArea");
  auto *clientLayout = new QVBoxLayout(client);
  clientLayout->setContentsMargins(0, 0, 0, 0);
  clientLayout->setSpacing(0);
  setCentralWidget(client);
  clientLayout->addWidget(CreateTopPanel(client));
  clientLayout->addWidget(CreateViewAndResults(client), 1);

  // Along the whole window, so the pointer read-out is never cut.
  SBar = new QStatusBar(this);
  SBar->setObjectName("SBar");
  SBar->setSizeGripEnabled(false);
  lbFile = MakeLabel(SBar, "lbFile", "");
  SBar->addPermanentWidget(lbFile);
  lbZoom = MakeLabel(SBar, "lbZoom", "");
  SBar->addPermanentWidget(lbZoom);
  SBar->setFixedHeight(SBar->sizeHint().height());
  setStatusBar(SBar);

  // Designed client size; layouts and the view margins are taken from it.
  resize(869, 562);
  ConnectControls();
}

QWidget *TVuzuzaduVovovoForm::CreateTopPanel(QWidget *Client) {
  // The tool bar and, below it, two rows of settings: the background boxes
  // with the subtracted levels, then the ROI size and the threshold factor.
  // One row does not fit the window's minimum width with the default font.
  PanelTop = new QWidget(Client);
  PanelTop->setObjectName("PanelTop");
  auto *topLayout = new QVBoxLayout(PanelTop);
  topLayout->setContentsMargins(0, 0, 0, 2);
  topLayout->setSpacing(2);
  ToolBar1 = new tToolBar(PanelTop);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->SetImages(ImageList1);
  topLayout->addWidget(ToolBar1);

  Label1 = MakeLabel(PanelTop, "Label1", "Background: Green");
  cbGreen = MakeComboBox(PanelTop, "cbGreen", PercentItems, 9, LongestPercentText);
  Label2 = MakeLabel(PanelTop, "Label2", "Red");
  cbRed = MakeComboBox(PanelTop, "cbRed", PercentItems, 9, LongestPercentText);
  Label3 = MakeLabel(PanelTop, "Label3", "Blue");
  cbBlue = MakeComboBox(PanelTop, "cbBlue", PercentItems, 9, LongestPercentText);
  lbBG = MakeLabel(PanelTop, "lbBG", "BG-Sub: 0, 0, 0");
  Label4 = MakeLabel(PanelTop, "Label4", "ROI Size");
  cbROISize = MakeComboBox(PanelTop, "cbROISize", RoiSizeItems, 6, LongestRoiSizeText);
  TrackBar1 = new QSlider(Qt::Horizontal, PanelTop);
  TrackBar1->setObjectName("TrackBar1");
  TrackBar1->setFixedWidth(120);
  TrackBar1->setPageStep(1);
  // Only the boxes and the results table take the keyboard: the arrow keys
  // move the selected ROI.
  TrackBar1->setFocusPolicy(Qt::NoFocus);
  lbFactor = MakeLabel(PanelTop, "lbFactor", "");
  lbFactor->setMinimumWidth(lbFactor->fontMetrics().horizontalAdvance("00") + 2);

  auto addRow = [&](std::initializer_list<QWidget *> Controls, QWidget *Last) {
    auto *row = new QHBoxLayout;
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(6);
    for (QWidget *control : Controls)
      row->addWidget(control);
    row->addSpacing(12);
    row->addWidget(Last, 1);
    topLayout->addLayout(row);
  };
  addRow({Label1, cbGreen, Label2, cbRed, Label3, cbBlue}, lbBG);
  addRow({Label4, cbROISize, TrackBar1}, lbFactor);
  // The zoom commands at the end of the second row: the first tool bar has
  // no room left at the window's smallest width.
  ToolBar2 = new tToolBar(PanelTop);
  ToolBar2->setObjectName("ToolBar2");
  ToolBar2->SetImages(ImageList1);
  static_cast<QHBoxLayout *>(topLayout->itemAt(topLayout->count() - 1)->layout())->addWidget(ToolBar2);
  return PanelTop;
}

QWidget *TVuzuzaduVovovoForm::CreateViewAndResults(QWidget *Client) {
  // The image view and, right of the splitter, the results.
  Splitter1 = new QSplitter(Qt::Horizontal, Client);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setHandleWidth(5);
  Splitter1->setChildrenCollapsible(false);
  SBox = new tImageScrollBox(Splitter1);
  SBox->setObjectName("SBox");
  // The arrow keys belong to the selected ROI, not to scrolling.
  SBox->setFocusPolicy(Qt::NoFocus);
  Image1 = SBox->View();
  Image1->setObjectName("Image1");
  PanelRight = new QWidget(Splitter1);
  PanelRight->setObjectName("PanelRight");
  PanelRight->setMinimumWidth(200);
  PanelRight->setMaximumWidth(400);
  auto *rightLayout = new QVBoxLayout(PanelRight);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(3);
  ResultsTabs = new QTabWidget(PanelRight);
  ResultsTabs->setObjectName("ResultsTabs");
  ResultsTabs->setDocumentMode(true);
  // Only the boxes and the tables take the keyboard.
  ResultsTabs->setFocusPolicy(Qt::NoFocus);
  ResultsTabs->tabBar()->setFocusPolicy(Qt::NoFocus);
  SG = new tResultsView(ResultsTabs);
  SG->setObjectName("SG");
  resultsGrid_ = std::make_unique<tResultsGrid>(SG);
  SG->verticalHeader()->hide();
  SG->verticalHeader()->setDefaultSectionSize(SG->fontMetrics().height() + 6);
  SG->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  SG->horizontalHeader()->setMinimumSectionSize(24);
  SG->setSelectionBehavior(QAbstractItemView::SelectRows);
  SG->setSelectionMode(QAbstractItemView::SingleSelection);
  SG->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SG->setTextElideMode(Qt::ElideRight);
  SG->setShowGrid(true);
  SG->setFrameShape(QFrame::NoFrame);
  ResultsTabs->addTab(SG, "Results");
  SGCells = new QTableWidget(0, 0, ResultsTabs);
  SGCells->setObjectName("SGCells");
  SGCells->verticalHeader()->hide();
  SGCells->verticalHeader()->setDefaultSectionSize(SG->fontMetrics().height() + 6);
  SGCells->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  SGCells->setSelectionBehavior(QAbstractItemView::SelectRows);
  SGCells->setSelectionMode(QAbstractItemView::SingleSelection);
  SGCells->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SGCells->setShowGrid(true);
  SGCells->setFrameShape(QFrame::NoFrame);
  ResultsTabs->addTab(SGCells, "Cells");
  rightLayout->addWidget(ResultsTabs, 3);
  Histogram = new tHistogramView(PanelRight);
  rightLayout->addWidget(Histogram, 1);
  Splitter1->addWidget(SBox);
  Splitter1->addWidget(PanelRight);
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setStretchFactor(1, 0);
  const int rightWidth = ResultsPanelWidth();
  Splitter1->setSizes({869 - Splitter1->handleWidth() - rightWidth, rightWidth});
  return Splitter1;
}

int TVuzuzaduVovovoForm::ResultsPanelWidth() const {
  // Room for x, y and three channels at their widest, and the scroll bar.
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, SG);
  const int width = 2 * ResultsColumnWidth(*SG, "00000") + ChannelCount * ResultsColumnWidth(*SG, "65535.00") +
                    scrollBar + 2 * SG->frameWidth() + 2;
  return std::clamp(width, PanelRight->minimumWidth(), PanelRight->maximumWidth());
}

void TVuzuzaduVovovoForm::ConnectControls() {
  const std::array<QComboBox *, ChannelCount> boxes{cbGreen, cbRed, cbBlue};
  for (int index = 0; index < ChannelCount; ++index) {
    QComboBox *box = boxes[static_cast<std::size_t>(index)];
    box->setProperty("Tag", index);
    connect(box, &QComboBox::editTextChanged, this, [this, index](const QString &text) {
      // The box reports the window's own writes too; read back, their
      // shortened text would become a new percentage.
      if (!writingPercentText_)
        Guard([&] { session_->SetPercentText(index, text.toStdString()); });
      CheckPercentText(index);
    });
    box->installEventFilter(this);
  }
  connect(cbROISize, &QComboBox::editTextChanged, this, [this] { Guard([this] { cbROISizeChange(); }); });
  cbROISize->installEventFilter(this);
  connect(TrackBar1, &QSlider::valueChanged, this, [this](int Position) { TrackBar1Change(Position); });
  Image1->OnMouseDown = [this](TMouseButton Button, TShiftState Shift, int X, int Y) {
    Guard([&] {
      history_->Begin();
      session_->PointerDown(Button, Shift, X, Y);
    });
  };
  Image1->OnMouseMove = [this](TShiftState Shift, int X, int Y) { Guard([&] { session_->PointerMove(Shift, X, Y); }); };
  Image1->OnMouseUp = [this](TMouseButton Button, TShiftState Shift, int X, int Y) {
    Guard([&] { session_->PointerUp(Button, Shift, X, Y); });
    // Also after a release that failed: the edit it reached is one step.
    Guard([&] { history_->End(); });
  };
  // A row picked with the pointer or the keys; the program's own changes of
  // the current row are silent (the measurements raise SGClick themselves).
  connect(SG->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    if (!resultsGrid_->Updating())
      Guard([this] { session_->PickResultRow(); });
  });
  connect(SG, &QTableView::clicked, this, [this] { Guard([this] { session_->PickResultRow(); }); });
  connect(SGCells, &QTableWidget::cellClicked, this, [this](int Row) { Guard([&] { SGCellsClick(Row); }); });
  connect(SGCells, &QTableWidget::currentCellChanged, this, [this](int Row) {
    if (SGCells->signalsBlocked())
      return;
    Guard([&] { SGCellsClick(Row); });
  });
  Histogram->OnChannelChosen = [this](int) { Guard([] {}); };
  Histogram->Plot()->OnLevelDragged = [this](std::uint16_t Level) { Guard([&] { HistogramLevelDragged(Level); }); };
}

void TVuzuzaduVovovoForm::FormCreate(const std::vector<std::string> &Arguments) {
  // 1. Hints reach the status bar through event() (QStatusTipEvent).
  // 2. The session with the ROI group, wired to the window's controls.
  image1Control_ = std::make_unique<tImageViewControl>(Image1);
  session_ = std::make_unique<tSession>(static_cast<tSessionFrontEnd &>(*this), *image1Control_);
  history_ = std::make_unique<tUndoHistory>(*session_);
  ConnectUndo();
  ChannelModel &channels = session_->Channels();
  channels.SetDecimalSeparator(UserDecimalSeparator());
  session_->Measure().SetResultsTable(resultsGrid_.get());
  // Keys are seen before the focused control.
  qApp->installEventFilter(this);
  // 3. Files dropped on the window fill the free slots.
  DropTarget = new tSimpleDropFile(this);
  DropTarget->setObjectName("DropTarget");
  DropTarget->OnDrop = [this](const tFileNames &FileNames) {
    Guard([&] {
      tUndoStep step(*history_, "Open ROIs");
      session_->LoadDroppedFiles(FileNames);
    });
  };
  // 6, 7. Tool bar and main menu from their descriptions; the tool bar's
  // buttons give the top panel its height.
  BuildToolBar(ToolBar1, ToolBarDescription());
  BuildToolBar(ToolBar2, ZoomToolBarDescription());
  ToolBar2->setFixedSize(ToolBar2->sizeHint());
  BuildMainMenu(MainMenu1, MenuDescription());
  PanelTop->setFixedHeight(PanelTop->layout()->sizeHint().height());
  // 4. The view margins: the client's size less the image view's. The
  // window is not laid out before it is shown, so they are taken from the
  // controls around the view: the top panel above and the status bar below,
  // the splitter and the right panel beside it. The menu bar lies outside
  // the client area.
  const int frames = 2 * SBox->frameWidth();
  session_->Display().SetViewMargins(ResultsPanelWidth() + Splitter1->handleWidth() + frames,
                                     PanelTop->height() + SBar->height() + frames);
  // 5. The particle threshold factor.
  {
    const QSignalBlocker quiet(TrackBar1);
    TrackBar1->setRange(tParticleMaskDisplay::MinPosition, tParticleMaskDisplay::MaxPosition);
    TrackBar1->setValue(tParticleMaskDisplay::StartPosition);
  }
  lbFactor->setText(QString::fromStdString(tParticleMaskDisplay::FactorText(tParticleMaskDisplay::StartPosition)));
  // 8. The three channel slots' boxes and show commands follow the states below.
  // 9. Nothing loaded, no measurements: as the session starts.
  // 10-12. Half size, round ROIs of the default size; the table shows its headers.
  ConnectZoom();
  session_->SetHalfSize(true);
  SetRoiShape(tRoiShape::Round);
  SetRoiSize(DefaultRoiSize);
  session_->Measure().RefreshResultsTable();
  // 13. Commands that need images or measurements.
  ShowCommandStates(session_->CommandStates());
  ShowChannelControls(ChannelControlStatesOf(session_->Channels()));
  // 14. Files named on the command line; a failure silently ends them, but a
  // failed particle detection of a loaded Red image is shown.
  Guard([&] { session_->LoadStartupFiles(Arguments); });
  // No box is being edited when the window opens.
  TakeFocusFromControls();
}

// ---- The session's front end -----------------------------------------------------

void TVuzuzaduVovovoForm::Guard(const std::function<void()> &Handler) {
  RunCommand(UI, Handler);
  RunCommand(UI, [this] { ShowDerivedViews(); });
}

void TVuzuzaduVovovoForm::ConnectUndo() {
  // The items name the step they take back or make again: "Undo Move ROI".
  QUndoStack &stack = history_->Stack();
  auto show = [this] {
    QUndoStack &steps = history_->Stack();
    acUndo->setEnabled(steps.canUndo());
    acRedo->setEnabled(steps.canRedo());
    acUndo->setText(steps.canUndo() ? "Undo " + steps.undoText() : "Undo");
    acRedo->setText(steps.canRedo() ? "Redo " + steps.redoText() : "Redo");
  };
  connect(&stack, &QUndoStack::indexChanged, this, show);
  connect(&stack, &QUndoStack::cleanChanged, this, show);
  connect(&stack, &QUndoStack::undoTextChanged, this, show);
  connect(&stack, &QUndoStack::redoTextChanged, this, show);
  show();
}

void TVuzuzaduVovovoForm::ShowDerivedViews() {
  if (!session_)
    return;
  // Loading and closing images start a new history.
  std::array<const void *, ChannelCount> images{};
  for (int index = 0; index < ChannelCount; ++index)
    images[static_cast<std::size_t>(index)] = session_->Channels().Channel(index).Samples.data();
  if (images != imagesShown_) {
    imagesShown_ = images;
    history_->Clear();
  }
  ShowHistogram();
  ShowCells();
  ShowSelectedCell();
}

void TVuzuzaduVovovoForm::ShowHistogram() {
  const int index = Histogram->Channel();
  const TChannel &channel = session_->Channels().Channel(index);
  tHistogramShown shown;
  shown.Channel = index;
  shown.Loaded = channel.Loaded;
  if (channel.Loaded) {
    shown.Histogram = &channel.Histogram;
    shown.MinLevel = channel.MinLevel;
    shown.MaxLevel = channel.MaxLevel;
    shown.BackgroundLevel = channel.BackgroundLevel;
    // Each load brings samples of its own.
    shown.Image = reinterpret_cast<std::uintptr_t>(channel.Samples.data());
  }
  Histogram->Plot()->Show(shown);
}

void TVuzuzaduVovovoForm::HistogramLevelDragged(std::uint16_t Level) {
  const ChannelModel &channels = session_->Channels();
  const int index = Histogram->Channel();
  const TChannel &channel = channels.Channel(index);
  if (!channel.Loaded)
    return;
  const double pixels = static_cast<double>(channels.ImageWidth()) * static_cast<double>(channels.ImageHeight());
  const double fraction = static_cast<double>(CountBelow(channel.Histogram, Level)) / pixels;
  QComboBox *box = std::array<QComboBox *, ChannelCount>{cbGreen, cbRed, cbBlue}[static_cast<std::size_t>(index)];
  LeaveEditBox();
  // The box reports the text as a change, as it does for typing.
  box->setEditText(QString::fromStdString(FormatPercentText(fraction)));
}

namespace {

std::string CellText(const tTableCell &Cell, char DecimalSeparator) {
  if (const auto *integer = std::get_if<std::int64_t>(&Cell))
    return std::to_string(*integer);
  if (const auto *real = std::get_if<double>(&Cell))
    return FormatFixed2(*real, DecimalSeparator);
  if (const auto *flag = std::get_if<bool>(&Cell))
    return *flag ? "yes" : "no";
  if (const auto *text = std::get_if<std::string>(&Cell))
    return *text;
  return {};
}

} // namespace

void TVuzuzaduVovovoForm::ShowCells() {
  const ImagePointer &pointer = session_->Pointer();
  // An outline being drawn is listed once it is finished.
  if (pointer.Drawing())
    return;
  const ChannelModel &channels = session_->Channels();
  const TChannel &red = channels.Channel(ChannelRed);
  tCellsKey key;
  for (const tqvROIPolyline *boundary : pointer.CellBoundaries())
    key.Cells.emplace_back(boundary->Points(), boundary->Enabled());
  key.RedLoaded = red.Loaded;
  key.Red = red.Samples.data();
  key.MaskSize = red.ParticleMask.size();
  key.Factor = session_->Mask().ThresholdFactor();
  // A length without a direction takes the geometric mean of the two sizes, as the result files do.
  if (const std::optional<tPixelSize> size = channels.PixelSize())
    key.MicronsPerPixel = std::sqrt(size->X * size->Y);
  if (cellsEverShown_ && key == cellsShown_)
    return;
  cellsShown_ = std::move(key);
  cellsEverShown_ = true;

  const tTable table = CellsTable(session_->FocalAdhesionInput(), red.ParticleMask, cellsShown_.MicronsPerPixel);
  const QSignalBlocker quiet(SGCells);
  SGCells->setColumnCount(static_cast<int>(table.Columns.size()));
  QStringList headers;
  for (const std::string &column : table.Columns)
    headers << QString::fromStdString(column);
  SGCells->setHorizontalHeaderLabels(headers);
  SGCells->setRowCount(static_cast<int>(table.Rows.size()));
  const char separator = channels.DecimalSeparator();
  for (int row = 0; row < SGCells->rowCount(); ++row)
    for (int col = 0; col < SGCells->columnCount(); ++col) {
      const std::string text =
          CellText(table.Rows[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)], separator);
      auto *item = new QTableWidgetItem(QString::fromStdString(text));
      item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      SGCells->setItem(row, col, item);
    }
}

void TVuzuzaduVovovoForm::ShowSelectedCell() {
  const std::vector<tqvROIPolyline *> &cells = session_->Pointer().CellBoundaries();
  const auto found =
      std::find_if(cells.begin(), cells.end(), [](const tqvROIPolyline *Cell) { return Cell->Selected(); });
  const int row = found == cells.end() ? -1 : static_cast<int>(found - cells.begin());
  QItemSelectionModel *selection = SGCells->selectionModel();
  const int current = selection->currentIndex().isValid() ? selection->currentIndex().row() : -1;
  if (row == current && (row < 0 || selection->isRowSelected(row, {})))
    return;
  const QSignalBlocker quiet(SGCells);
  if (row < 0 || row >= SGCells->rowCount()) {
    selection->clear();
    return;
  }
  const QModelIndex index = SGCells->model()->index(row, 0);
  selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  SGCells->scrollTo(index);
}

void TVuzuzaduVovovoForm::SGCellsClick(int Row) {
  session_->SelectCell(Row);
}

void TVuzuzaduVovovoForm::SetDropsAccepted(bool Accept) {
  DropTarget->SetAcceptDrops(Accept);
}

void TVuzuzaduVovovoForm::ShowCommandStates(const tCommandStates &States) {
  for (QAction *action :
       {acSelectBackground, acAutoBackground, acCloseFile, acExportFA, acOpenROIs, acSaveROIs, acExportResults})
    action->setEnabled(States.ImageCommands);
  acShowMask->setEnabled(States.ShowMask);
  acCopyToClipboard->setEnabled(States.CopyResults);
  acClearROIs->setEnabled(States.ClearRois);
  acNoBackgroundSub->setEnabled(States.NoBackgroundSubtraction);
  acSelectBackground->setChecked(States.SelectBackgroundChecked);
  acZoomHalf->setChecked(States.ZoomHalfChecked);
  acShowMask->setChecked(States.ShowMaskChecked);
  acROICircle->setChecked(States.RoundRoisChecked);
  acROISquare->setChecked(States.SquareRoisChecked);
  acPixelSize->setEnabled(States.ImageCommands);
  lbFile->setText(QString::fromStdString(States.FileNote));
}

void TVuzuzaduVovovoForm::ShowChannelControls(const tChannelsControlStates &States) {
  const std::array<QComboBox *, ChannelCount> boxes{cbGreen, cbRed, cbBlue};
  const std::array<QAction *, ChannelCount> shows{acShowGreen, acShowRed, acShowBlue};
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const tChannelControlStates &slot = States[i];
    QComboBox *box = boxes[i];
    // The enabled state first: a focused box being disabled loses the focus, and so takes the text below.
    box->setEnabled(slot.PercentEnabled);
    // The user may be typing in it; leaving the box shows the text in force.
    const QString text = QString::fromStdString(slot.PercentText);
    if (!box->hasFocus() && box->currentText() != text) {
      const QScopedValueRollback<bool> writing(writingPercentText_, true);
      box->setEditText(text);
    }
    shows[i]->setChecked(slot.ShowChecked);
    shows[i]->setEnabled(slot.ShowEnabled);
  }
}

void TVuzuzaduVovovoForm::ShowBackgroundLabel(const std::string &Caption, const std::string &Hint) {
  lbBG->setText(QString::fromStdString(Caption));
  lbBG->setToolTip(QString::fromStdString(Hint));
  lbBG->setStatusTip(QString::fromStdString(Hint));
}

void TVuzuzaduVovovoForm::ShowInformation(const std::string &Text) {
  UI.ShowInformation(Text);
}

bool TVuzuzaduVovovoForm::Confirm(const std::string &Text) {
  return UI.AskWarningYesNo(Text);
}

void TVuzuzaduVovovoForm::SetFactorText(const std::string &Text) {
  lbFactor->setText(QString::fromStdString(Text));
}

void TVuzuzaduVovovoForm::SetStatusText(const std::string &Text) {
  SBar->showMessage(QString::fromStdString(Text));
}

void TVuzuzaduVovovoForm::ClearFocus() {
  TakeFocusFromControls();
}

void TVuzuzaduVovovoForm::SetClipboardText(const std::string &Text) {
  UI.SetClipboardText(Text);
}

void TVuzuzaduVovovoForm::PaintView(tqvGroupPicture &Picture) {
  // Only what the view shows is drawn, at its scale and scroll position.
  Picture.RedrawView(Image1->CanvasForRedraw());
  // A background band being dragged stays on the screen.
  ImagePointer &pointer = session_->Pointer();
  if (pointer.Drawing() && session_->Pointer().PointerMode() == PointerModeBackground)
    pointer.DrawBand();
}

void TVuzuzaduVovovoForm::ShowZoom(const tViewZoom &Zoom) {
  SBox->ShowZoom(Zoom);
  acZoomFit->setChecked(Zoom.Fitting());
  lbZoom->setText(QString::fromStdString("Zoom " + Zoom.PercentText(session_->Channels().DecimalSeparator())));
}

void TVuzuzaduVovovoForm::ConnectZoom() {
  SBox->OnAreaChanged = [this](int Width, int Height, int ScrollBarExtent) {
    Guard([&] { session_->SetViewArea(Width, Height, ScrollBarExtent); });
  };
  SBox->OnScrolled = [this](int X, int Y) { Guard([&] { session_->ScrollTo(X, Y); }); };
  Image1->OnScrollBy = [this](int DX, int DY) { Guard([&] { session_->ScrollBy(DX, DY); }); };
  Image1->OnZoomAt = [this](int Steps, int X, int Y) { Guard([&] { session_->ZoomSteps(Steps, X, Y); }); };
  session_->Picture().SetBackgroundFill(Image1->palette().color(QPalette::Window).rgb());
  session_->SetViewArea(SBox->width(), SBox->height(), SBox->ScrollBarExtent());
}

QPoint TVuzuzaduVovovoForm::ViewMiddle() const {
  return {Image1->width() / 2, Image1->height() / 2};
}

TRect TVuzuzaduVovovoForm::ScreenWorkArea() const {
  const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen)
    return tLayoutMetrics().WorkArea;
  const QRect area = screen->availableGeometry();
  return {area.left(), area.top(), area.left() + area.width(), area.top() + area.height()};
}

tLayoutMetrics TVuzuzaduVovovoForm::ReadLayoutMetrics(const tLayoutMetrics &Default) {
  tLayoutMetrics metrics = Default;
  metrics.WorkArea = ScreenWorkArea();
  // The layout sizes the client area; the menu bar and the window's frame
  // come on top of it, and the whole window must stay on the work area.
  // Before the window is first shown the frame is not known yet: a title
  // bar is assumed.
  QMargins frame(0, style()->pixelMetric(QStyle::PM_TitleBarHeight), 0, 0);
  if (isVisible()) {
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                     outer.bottom() - inner.bottom());
  }
  metrics.WorkArea.Top += frame.top() + MainMenu1->sizeHint().height();
  metrics.WorkArea.Bottom -= frame.bottom();
  metrics.WorkArea.Left += frame.left();
  metrics.WorkArea.Right -= frame.right();
  metrics.HorizontalScrollBarHeight = SBox->ScrollBarExtent();
  metrics.VerticalScrollBarWidth = metrics.HorizontalScrollBarHeight;
  return metrics;
}

void TVuzuzaduVovovoForm::ApplyLayout(const tViewLayout &Layout, const tLayoutMetrics &) {
  if (Layout.Empty)
    Image1->ClearPicture();
  // The client area is below the menu bar, which Qt counts in the window.
  const int menuHeight = MainMenu1->sizeHint().height();
  resize(width(), Layout.ClientHeight + menuHeight);
  resize(Layout.ClientWidth, height());
  const QRect frame = frameGeometry();
  const TPoint corner = KeepOnWorkArea(
      {frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()}, ScreenWorkArea());
  if (corner.X != frame.left() || corner.Y != frame.top())
    move(corner.X, corner.Y);
}

// ---- Operations ----------------------------------------------------------------------

bool TVuzuzaduVovovoForm::FormCloseQuery() {
  if (session_->HasUnsavedWork())
    return UI.AskWarningYesNo(CloseQuestion);
  return true;
}

void TVuzuzaduVovovoForm::SetRoiShape(tRoiShape Shape) {
  session_->SetRoiShape(Shape);
}

void TVuzuzaduVovovoForm::SetRoiSize(std::int32_t N) {
  MeasurementModel &measure = session_->Measure();
  if (N < 1 || N > MaxRoiSize || N == measure.RoiSize())
    return;
  // The box keeps what the user is typing.
  if (!cbROISize->hasFocus()) {
    const QSignalBlocker quiet(cbROISize);
    cbROISize->setEditText(QString::fromStdString(RoiSizeText(N)));
  }
  session_->SetRoiSize(N);
}

void TVuzuzaduVovovoForm::UpdateRoiSizeText() {
  const QString text = QString::fromStdString(RoiSizeText(session_->Measure().RoiSize()));
  if (!cbROISize->hasFocus() && cbROISize->currentText() != text) {
    const QSignalBlocker quiet(cbROISize);
    cbROISize->setEditText(text);
  }
}

void TVuzuzaduVovovoForm::cbROISizeChange() {
  const std::optional<int> size = ParseRoiSizeText(cbROISize->currentText().toStdString());
  const bool valid = size && *size >= 1 && *size <= MaxRoiSize;
  if (valid)
    SetRoiSize(*size);
  ShowBoxText(cbROISize, valid,
              Format("Not a ROI size from 1 to %d px: the ROIs stay at %s.", MaxRoiSize,
                     RoiSizeText(session_->Measure().RoiSize()).c_str()));
}

void TVuzuzaduVovovoForm::cbROISizeExit() {
  UpdateRoiSizeText();
  ShowBoxText(cbROISize, true, {});
}

void TVuzuzaduVovovoForm::CheckPercentText(int Channel) {
  const std::array<QComboBox *, ChannelCount> boxes{cbGreen, cbRed, cbBlue};
  QComboBox *box = boxes[static_cast<std::size_t>(Channel)];
  const ChannelModel &channels = session_->Channels();
  double fraction = 0;
  const bool valid = ParsePercentText(box->currentText().toStdString(), channels.DecimalSeparator(), fraction);
  static const char *const names[ChannelCount] = {"Green", "Red", "Blue"};
  ShowBoxText(box, valid,
              Format("Not a background percentage from 0 to below 100 %%: %s stays at %s.", names[Channel],
                     FormatPercentText(channels.Channel(Channel).BackgroundFraction).c_str()));
}

void TVuzuzaduVovovoForm::ShowBoxText(QComboBox *Box, bool InForce, const std::string &Why) {
  const QString why = QString::fromStdString(Why);
  const QString shown = Box->property("InvalidWhy").toString();
  if (InForce) {
    if (shown.isNull())
      return;
    Box->setProperty("InvalidWhy", QVariant());
    Box->setPalette(QApplication::palette(Box));
    if (SBar->currentMessage() == shown)
      SBar->clearMessage();
    return;
  }
  if (shown.isNull()) {
    QPalette marked = QApplication::palette(Box);
    marked.setColor(QPalette::Base, QColor(255, 208, 208));
    marked.setColor(QPalette::Text, QColor(160, 0, 0));
    Box->setPalette(marked);
  }
  Box->setProperty("InvalidWhy", why);
  SBar->showMessage(why);
}

void TVuzuzaduVovovoForm::TrackBar1Change(int Position) {
  try {
    session_->SetThresholdPosition(Position);
    // The cells tab counts at the new factor.
    ShowDerivedViews();
  } catch (...) {
    // A box opened inside the slider's press takes the release into its own
    // event loop, and the slider goes on stepping, a box for each step. The
    // slider starts its repeat after this step, so it is stopped once the
    // press is handled; the box waits for the release.
    factorError_ = CurrentErrorMessage();
    if (!factorStepEnding_) {
      factorStepEnding_ = true;
      QTimer::singleShot(0, this, [this] { EndFailedFactorStep(); });
    }
  }
}

void TVuzuzaduVovovoForm::EndFailedFactorStep() {
  factorStepEnding_ = false;
  // Disabling a slider ends its repeat.
  TrackBar1->setEnabled(false);
  TrackBar1->setEnabled(true);
  if (!trackBarPressed_)
    ShowFactorError();
}

void TVuzuzaduVovovoForm::ShowFactorError() {
  if (factorError_.empty())
    return;
  const std::string message = std::move(factorError_);
  factorError_.clear();
  UI.ShowError(message);
}

void TVuzuzaduVovovoForm::ShowApplicationHint(const QString &Hint) {
  SBar->showMessage(Hint);
}

void TVuzuzaduVovovoForm::OpenChannelFile(int Channel) {
  const std::optional<std::string> name = UI.OpenFileName(OpenDialogFilter, "tif");
  if (!name)
    return;
  if (const std::optional<tPlaneChoice> choice = AskPlaneChoice(*name, Channel))
    session_->LoadChannel(Channel, *name, *choice);
}

std::optional<tPlaneChoice> TVuzuzaduVovovoForm::AskPlaneChoice(const std::string &FileName, int Channel) {
  const tTiffHeader header = ReadImageFileHeader(FileName);
  const std::string slot = Channel == ChannelGreen ? "Green" : Channel == ChannelRed ? "Red" : "Blue";
  const std::string file = std::filesystem::path(FileName).filename().string();
  tPlaneChoice choice;
  if (header.Channels > 1) {
    std::vector<std::string> items;
    items.reserve(static_cast<std::size_t>(header.Channels));
    for (std::int32_t c = 0; c < header.Channels; ++c) {
      const std::string &name = header.ChannelNames[static_cast<std::size_t>(c)];
      items.push_back(Format("Channel %d", c + 1) + (name.empty() ? "" : ": " + name));
    }
    const std::optional<int> chosen =
        UI.ChooseItem("Which channel of " + file + " goes to the " + slot + " channel?", items);
    if (!chosen)
      return std::nullopt;
    choice.Channel = *chosen;
  }
  if (header.Planes > 1) {
    std::vector<std::string> items;
    items.reserve(static_cast<std::size_t>(header.Planes) + 1);
    for (std::int32_t z = 0; z < header.Planes; ++z)
      items.push_back(Format("Z plane %d", z + 1));
    items.push_back("Maximum projection over Z");
    const std::optional<int> chosen =
        UI.ChooseItem(file + " has " + std::to_string(header.Planes) + " Z planes:", items);
    if (!chosen)
      return std::nullopt;
    choice.Z = *chosen == header.Planes ? ZMaximum : *chosen;
  }
  if (header.Frames > 1) {
    std::vector<std::string> items;
    items.reserve(static_cast<std::size_t>(header.Frames));
    for (std::int32_t t = 0; t < header.Frames; ++t)
      items.push_back(Format("Frame %d", t + 1));
    const std::optional<int> chosen = UI.ChooseItem(file + " has " + std::to_string(header.Frames) + " frames:", items);
    if (!chosen)
      return std::nullopt;
    choice.T = *chosen;
  }
  return choice;
}

void TVuzuzaduVovovoForm::acPixelSizeExecute() {
  const std::optional<tPixelSize> size = session_->Channels().PixelSize();
  const std::optional<std::string> text =
      UI.AskText("Pixel size in micrometres (empty: none; \"file\": as the files say):",
                 size ? Format("%.6g", size->X) : std::string());
  if (!text)
    return;
  const std::string typed(TrimBlanks(*text));
  if (typed == "file") {
    session_->ResetPixelSize();
    return;
  }
  if (typed.empty()) {
    session_->SetPixelSize(std::nullopt);
    return;
  }
  char *end = nullptr;
  const double value = std::strtod(typed.c_str(), &end);
  if (end != typed.c_str() + typed.size() || !std::isfinite(value) || value <= 0)
    throw EError("The pixel size must be a positive number of micrometres, not \"" + typed + "\".");
  session_->SetPixelSize(value);
}

void TVuzuzaduVovovoForm::acOpenROIsExecute() {
  if (const std::optional<std::string> name = UI.OpenFileName(RoiOpenDialogFilter, "rois.txt")) {
    tUndoStep step(*history_, "Open ROIs");
    session_->OpenRois(*name);
  }
}

void TVuzuzaduVovovoForm::acSaveROIsExecute() {
  int filter = 0;
  std::optional<std::string> name = UI.SaveFileName(RoiDialogFilter, filter);
  if (!name)
    return;
  // A name without a known ending gets the one of the kind chosen.
  if (!IsRoiFileName(*name))
    *name += filter == 1 ? ".zip" : ".rois.txt";
  session_->SaveRois(*name);
}

void TVuzuzaduVovovoForm::acExportResultsExecute() {
  const std::optional<std::string> folder = UI.FolderName("Export results");
  if (!folder)
    return;
  const std::vector<std::string> existing = ExistingResultFiles(*folder, ResultFileNames);
  if (!existing.empty() && !UI.AskWarningYesNo(ReplaceResultsQuestion(*folder, existing)))
    return;
  const TChannel &red = session_->Channels().Channel(ChannelRed);
  const bool opened = openedAnalysis_ && red.Loaded && red.FileName == openedAnalysis_->RedFile;
  const std::string field = opened ? openedAnalysis_->Field : DefaultField(session_->Channels());
  const std::vector<tResultFile> files = SessionResultFiles(*session_, field, {true, true, true});
  // Files of an older set that this one does not have go, so that the
  // folder holds one analysis.
  std::vector<std::string> obsolete;
  for (const std::string &name : existing)
    if (std::none_of(files.begin(), files.end(), [&name](const tResultFile &f) { return f.Name == name; }))
      obsolete.push_back(name);
  WriteResultFiles(*folder, files, obsolete);
  session_->ResultsExported();
}

void TVuzuzaduVovovoForm::acOpenAnalysisExecute() {
  if (session_->HasUnsavedWork() && !UI.AskWarningYesNo(CloseQuestion))
    return;
  const std::optional<std::string> name = UI.OpenFileName(AnalysisDialogFilter, "json");
  if (!name)
    return;
  const tAnalysisFile analysis = ReadAnalysisFile(*name);
  const std::string warning = RestoreAnalysis(*session_, analysis);
  openedAnalysis_ = tOpenedAnalysis{session_->Channels().Channel(ChannelRed).FileName, analysis.Field};
  // The track bar shows the factor's step; the factor itself is the analysis's.
  {
    const QSignalBlocker quiet(TrackBar1);
    TrackBar1->setValue((analysis.ThresholdFactor - 10) / 10);
  }
  lbFactor->setText(QString::fromStdString(tParticleMaskDisplay::FactorText(TrackBar1->value())));
  if (!warning.empty())
    UI.ShowInformation(warning);
}

void TVuzuzaduVovovoForm::acShowChannelExecute(int Channel) {
  session_->SetChannelVisible(Channel, !session_->Channels().Channel(Channel).Visible);
}

void TVuzuzaduVovovoForm::acCloseFileExecute() {
  if (session_->Channels().LoadCount() == 0)
    return;
  if (session_->HasUnsavedWork() && !UI.AskWarningYesNo(CloseQuestion))
    return;
  session_->CloseImages();
}

void TVuzuzaduVovovoForm::acClearROIsExecute() {
  if (session_->HasUnsavedWork() && !UI.AskWarningYesNo(ClearQuestion))
    return;
  tUndoStep step(*history_, "Clear all ROIs");
  session_->ClearRois();
}

bool TVuzuzaduVovovoForm::IsEditBox(const QWidget *Widget) const {
  if (!Widget || !isAncestorOf(Widget))
    return false;
  if (qobject_cast<const QLineEdit *>(Widget))
    return true;
  const auto *box = qobject_cast<const QComboBox *>(Widget);
  return box && box->isEditable();
}

void TVuzuzaduVovovoForm::TakeFocusFromControls() {
  // The window itself holds the focus rather than nobody: keys still reach
  // the ROIs, and Qt has no reason to hand the focus to the first box when
  // the window is activated again.
  if (QApplication::focusWidget() != this)
    setFocus(Qt::OtherFocusReason);
}

void TVuzuzaduVovovoForm::LeaveEditBox() {
  if (IsEditBox(QApplication::focusWidget()))
    TakeFocusFromControls();
}

void TVuzuzaduVovovoForm::acSelectBackgroundExecute() {
  TakeFocusFromControls();
  session_->SelectBackground();
}

void TVuzuzaduVovovoForm::acExportFAExecute() {
  session_->ExportFocalAdhesions();
}

void TVuzuzaduVovovoForm::acAboutExecute() {
  UI.ShowMessage(std::string(AboutCredit) + "\n");
}

// ---- Keys and Qt events ------------------------------------------------------------

bool TVuzuzaduVovovoForm::FormKeyUp(TKey Key, TShiftState Shift) {
  QWidget *focused = QApplication::focusWidget();
  tKeyFocus focus = tKeyFocus::None;
  if (IsEditBox(focused))
    focus = tKeyFocus::EditBox;
  else if (focused && focused != this && isAncestorOf(focused))
    focus = tKeyFocus::Control;
  return session_->KeyUp(Key, Shift, focus);
}

// ---- Qt events ----------------------------------------------------------------------

bool TVuzuzaduVovovoForm::event(QEvent *Event) {
  if (Event->type() == QEvent::StatusTip) {
    ShowApplicationHint(static_cast<QStatusTipEvent *>(Event)->tip());
    return true;
  }
  return QMainWindow::event(Event);
}

bool TVuzuzaduVovovoForm::eventFilter(QObject *Watched, QEvent *Event) {
  // Space held turns a left drag on the image into a pan, whichever control
  // has the focus; a box being typed in keeps its spaces.
  if (Event->type() == QEvent::KeyPress || Event->type() == QEvent::KeyRelease) {
    const auto *widget = qobject_cast<QWidget *>(Watched);
    const auto *key = static_cast<QKeyEvent *>(Event);
    if (widget && widget->window() == this && key->key() == Qt::Key_Space && !key->isAutoRepeat()) {
      const bool held = Event->type() == QEvent::KeyPress;
      if (!held || !IsEditBox(QApplication::focusWidget()))
        Image1->SetPanKeyHeld(held);
    }
  }
  // A failed track bar step is shown once the pointer lets go of it.
  if (Watched == TrackBar1 && Event->type() == QEvent::MouseButtonPress)
    trackBarPressed_ = true;
  if (Watched == TrackBar1 && Event->type() == QEvent::MouseButtonRelease) {
    trackBarPressed_ = false;
    if (!factorError_.empty())
      QTimer::singleShot(0, this, [this] { ShowFactorError(); });
  }
  // Its release may go to another window.
  if (Event->type() == QEvent::WindowDeactivate && Watched == this)
    Image1->SetPanKeyHeld(false);
  // Key releases of this window, whichever control has the focus. A key given
  // back may pass here again on its way to the parents: harmless, since only
  // a consumed key acts. Held keys repeat no move.
  if (Event->type() == QEvent::KeyRelease) {
    const auto *widget = qobject_cast<QWidget *>(Watched);
    const auto *key = static_cast<QKeyEvent *>(Event);
    if (widget && widget->window() == this && !key->isAutoRepeat()) {
      bool consumed = false;
      Guard([&] {
        history_->Begin();
        consumed = FormKeyUp(KeyFromQt(key->key()), ShiftFromQt(key->modifiers()));
      });
      Guard([&] { history_->End({}, true); });
      if (consumed)
        return true;
    }
  }
  // A control without a hint clears the status bar, so the pointer read-out
  // of the image is not left standing; the image writes its own.
  if (Event->type() == QEvent::Enter) {
    auto *widget = qobject_cast<QWidget *>(Watched);
    if (widget && widget->window() == this && widget != Image1 && widget->statusTip().isEmpty())
      SBar->clearMessage();
  }
  // Leaving a box (not for its own drop-down list) shows the value in force.
  if (Event->type() == QEvent::FocusOut && static_cast<QFocusEvent *>(Event)->reason() != Qt::PopupFocusReason) {
    if (Watched == cbROISize) {
      Guard([this] { cbROISizeExit(); });
    } else if (auto *box = qobject_cast<QComboBox *>(Watched)) {
      const QVariant tag = box->property("Tag");
      if (tag.isValid()) {
        Guard([&] { session_->LeavePercentBox(tag.toInt()); });
        ShowBoxText(box, true, {});
      }
    }
  }
  return QMainWindow::eventFilter(Watched, Event);
}

void TVuzuzaduVovovoForm::closeEvent(QCloseEvent *Event) {
  bool mayClose = true;
  Guard([&] { mayClose = FormCloseQuery(); });
  if (mayClose)
    Event->accept();
  else
    Event->ignore();
}
