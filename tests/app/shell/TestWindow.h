/*
 * Builds the real main window and hands tests direct access to it. Construction makes the form,
 * then takes its session and the session's parts, then looks up each named control and action once
 * and keeps the pointer. Tests drive input through those pointers and read the outcome from the
 * session parts. The form owns what is reached here, so references and pointers taken from this
 * object must not outlive it.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include "ResultsGrid.h"

#include "ImageView.h"
#include "MainWindow.h"
#include "UserInterface.h"
#include "qvActions.h"
#include "qvMessages.h"

/// \brief The main window as the tests meet it: the window itself, its
/// controls and commands found by their names, as a user finds them, and
/// the parts of its session, to read what they hold.
class tTestWindow {
  // First: everything below is found in it.
  std::unique_ptr<TVuzuzaduVovovoForm> form_;

public:
  // Members are initialised in declaration order, whatever order is written here: form_, then
  // session, then the parts read from session, then the Find() members. Moving session below Model
  // would read an unbound reference.
  tTestWindow(tUserInterface &UI, const std::vector<std::string> &Arguments)
      : form_(std::make_unique<TVuzuzaduVovovoForm>(UI, Arguments)), session(form_->Session()),
        Model(session.Channels()), Display(session.Display()), Mask(session.Mask()), Measure(&session.Measure()),
        Pointer(&session.Pointer()), RoiGroup(&session.Group()), RoiPicture(&session.Picture()) {}

  TVuzuzaduVovovoForm &Form() { return *form_; }
  // Lets the wrapper be passed where a widget reference is wanted. Helpers that take a pointer,
  // such as ShowActive(), need &Form() instead, since & on the wrapper gives a tTestWindow
  // pointer.
  operator QWidget &() { return *form_; }
  operator TVuzuzaduVovovoForm &() { return *form_; }

  tSession &session;
  ChannelModel &Model;
  CompositeView &Display;
  tParticleMaskDisplay &Mask;
  MeasurementModel *Measure;
  ImagePointer *Pointer;
  tqvRegionOfInterestGroup *RoiGroup;
  tqvGroupPicture *RoiPicture;

  // Asked afresh on each call, so the result follows outlines drawn or closed since the window was
  // made.
  const std::vector<tqvROIPolyline *> &CellBoundaries() const { return Pointer->CellBoundaries(); }
  std::int32_t RoiSize() const { return Measure->RoiSize(); }
  tRoiShape RoiShape() const { return Measure->RoiShape(); }

  // The window's own, as QWidget has them.
  void show() { form_->show(); }
  void resize(QSize Size) { form_->resize(Size); }
  void resize(int Width, int Height) { form_->resize(Width, Height); }
  int height() const { return form_->height(); }
  int width() const { return form_->width(); }
  bool isVisible() const { return form_->isVisible(); }
  bool acceptDrops() const { return form_->acceptDrops(); }
  QString windowTitle() const { return form_->windowTitle(); }
  QSize minimumSize() const { return form_->minimumSize(); }
  QRect frameGeometry() const { return form_->frameGeometry(); }
  QScreen *screen() const { return form_->screen(); }
  QStatusBar *statusBar() const { return form_->statusBar(); }
  QWidget *centralWidget() const { return form_->centralWidget(); }
  bool FormCloseQuery() { return form_->FormCloseQuery(); }
  // T is the pointer type itself, as in findChild<QTableWidget *>("SGCells"). Unlike Find(), a
  // missing child comes back as null rather than ending the run.
  template <typename T> T findChild(const QString &Name) const { return form_->findChild<T>(Name); }

private:
  template <typename T> T *Find(const char *Name) const {
    // The search goes through all descendants and needs both name and type to match, so a control
    // whose class changes counts as missing too.
    T *found = form_->findChild<T *>(QString::fromLatin1(Name));
    if (!found)
      qFatal("the window has no %s", Name);
    return found;
  }

public:
  // From here on each lookup runs during construction; qFatal ends the program at the first
  // missing name, so the pointers are never null in a test.
  QWidget *PanelTop = Find<QWidget>("PanelTop");
  tToolBar *ToolBar1 = Find<tToolBar>("ToolBar1");
  tToolBar *ToolBar2 = Find<tToolBar>("ToolBar2");
  QLabel *Label1 = Find<QLabel>("Label1");
  QLabel *Label2 = Find<QLabel>("Label2");
  QLabel *Label3 = Find<QLabel>("Label3");
  QLabel *Label4 = Find<QLabel>("Label4");
  QComboBox *cbGreen = Find<QComboBox>("cbGreen");
  QComboBox *cbRed = Find<QComboBox>("cbRed");
  QComboBox *cbBlue = Find<QComboBox>("cbBlue");
  QComboBox *cbROISize = Find<QComboBox>("cbROISize");
  // The threshold factor is (position + 1) * 10: position 0 gives 10, 5 gives 60 and 20 gives 210.
  QSlider *TrackBar1 = Find<QSlider>("TrackBar1");
  QLabel *lbFactor = Find<QLabel>("lbFactor");
  QLabel *lbBG = Find<QLabel>("lbBG");
  QSplitter *Splitter1 = Find<QSplitter>("Splitter1");
  tImageScrollBox *SBox = Find<tImageScrollBox>("SBox");
  // Mouse positions sent here are view pixels, not image pixels: at half size, image point (36, 4)
  // is clicked at (18, 2).
  tImageView *Image1 = Find<tImageView>("Image1");
  QWidget *PanelRight = Find<QWidget>("PanelRight");
  tResultsView *SG = Find<tResultsView>("SG");
  QStatusBar *SBar = Find<QStatusBar>("SBar");
  QLabel *lbZoom = Find<QLabel>("lbZoom");
  QMenuBar *MainMenu1 = Find<QMenuBar>("MainMenu1");
  // Not a Q_OBJECT of its own: found as the object of that name.
  tSimpleDropFile *DropTarget = static_cast<tSimpleDropFile *>(Find<QObject>("DropTarget"));
  QAction *acLoadGreen = Find<QAction>("acLoadGreen");
  QAction *acLoadRed = Find<QAction>("acLoadRed");
  QAction *acLoadBlue = Find<QAction>("acLoadBlue");
  QAction *acOpenROIs = Find<QAction>("acOpenROIs");
  QAction *acSaveROIs = Find<QAction>("acSaveROIs");
  QAction *acShowGreen = Find<QAction>("acShowGreen");
  QAction *acShowRed = Find<QAction>("acShowRed");
  QAction *acShowBlue = Find<QAction>("acShowBlue");
  QAction *acROICircle = Find<QAction>("acROICircle");
  QAction *acROISquare = Find<QAction>("acROISquare");
  QAction *acSelectBackground = Find<QAction>("acSelectBackground");
  QAction *acNoBackgroundSub = Find<QAction>("acNoBackgroundSub");
  QAction *acZoomHalf = Find<QAction>("acZoomHalf");
  QAction *acZoomIn = Find<QAction>("acZoomIn");
  QAction *acZoomOut = Find<QAction>("acZoomOut");
  QAction *acZoomFit = Find<QAction>("acZoomFit");
  QAction *acZoomActual = Find<QAction>("acZoomActual");
  QAction *acCopyToClipboard = Find<QAction>("acCopyToClipboard");
  QAction *acExit = Find<QAction>("acExit");
  QAction *acCloseFile = Find<QAction>("acCloseFile");
  QAction *acClearROIs = Find<QAction>("acClearROIs");
  QAction *acAutoBackground = Find<QAction>("acAutoBackground");
  // Checkable: one trigger() shows the mask, the next brings the samples back.
  QAction *acShowMask = Find<QAction>("acShowMask");
  QAction *acExportFA = Find<QAction>("acExportFA");
  QAction *acAbout = Find<QAction>("acAbout");
};
