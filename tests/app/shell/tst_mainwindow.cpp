/*
 * Opens the main window in each test, works its actions, boxes, slider and drop target, and then
 * compares the model, the display and the widgets with fixed expectations. Small helper functions
 * flatten menus, tool bars, table headers and sizes into values that one comparison can check.
 * Dialogs are answered from a script: file names and answers must be put into ui_ before the
 * command that asks for them, and errors, messages and questions are read from it afterwards. The
 * main function settles the Qt platform first, then builds the application, and last the test
 * object, because the windows need a running application.
 */
#include <memory>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScrollArea>
#include <QSlider>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QtTest>

#include "FociscopeApplication.h"
#include "ImageView.h"
#include "MainWindow.h"
#include "TestWindow.h"
#include "WindowTest.h"
#include "ShellDrop.h"
#include "ShellFixtures.h"
#include "ScriptedUserInterface.h"
#include "UserInterface.h"
#include "qvMessages.h"

namespace {

// The size of the zoomed image, the part of the view it takes when it fits.
QSize ImageSizeShown(const tTestWindow &w) {
  return {w.Display.Zoom().ContentWidth(), w.Display.Zoom().ContentHeight()};
}

// The size the last layout gave the image control (512 x 256 when empty).
QSize LaidOutSize(const tTestWindow &w) {
  return {w.Display.Layout().ControlWidth, w.Display.Layout().ControlHeight};
}

// The background the view shows from its top-left corner, without ROIs.
QImage ShownBackground(tqvGroupPicture &Picture, QSize Size) {
  // QImage leaves new pixels uninitialised, so the picture means nothing until RenderBackground
  // has filled it; the rectangle below covers it from corner to corner for that reason.
  QImage picture(Size, QImage::Format_RGB32);
  Picture.RenderBackground(picture, TRect{0, 0, Size.width(), Size.height()});
  return picture;
}

// "File[Load Green channel,...] View[...]": the menu as the user reads it.
QString MenuOutline(const QWidget *level) {
  // Walks one level of the menu and calls itself for an item that opens a submenu, whose items
  // then follow the item's text in brackets. A separator has no useful text and is written as "-".
  QStringList parts;
  for (QAction *item : level->actions()) {
    QString text = item->isSeparator() ? QStringLiteral("-") : item->text();
    if (QMenu *children = item->menu())
      text += "[" + MenuOutline(children) + "]";
    parts << text;
  }
  // The menu bar joins its menus with blanks and a submenu joins its items with commas, so the
  // result reads "File[...] View[...]" outside and "Undo,Redo" inside.
  return parts.join(level->inherits("QMenuBar") ? " " : ",");
}

// Lists the object names of the buttons' actions from left to right, with "-" for a button that
// has no default action. Object names keep the expected text independent of captions, which the
// commands test compares.
QString ToolBarOutline(const tToolBar &bar) {
  QStringList parts;
  for (const auto &button : bar.Buttons())
    parts << (button->defaultAction() ? button->defaultAction()->objectName() : QStringLiteral("-"));
  return parts.join(",");
}

// Reads the column titles from the table's model in column order. The titles depend on the loaded
// channels: with Green and Red loaded they are x, y, G, R.
QStringList Headers(const tResultsView &table) {
  QStringList headers;
  for (int column = 0; column < table.model()->columnCount(); ++column)
    headers << table.model()->headerData(column, Qt::Horizontal).toString();
  return headers;
}

} // namespace

// Qt Test runs the private slots as tests, with init before and cleanup after each one, and once
// per row where a slot has a matching _data function. The window, the scripted answers and the
// temporary files (window_, ui_, files_) come from the base class and are reached through Start.
class TestMainWindow : public tWindowTest {
  Q_OBJECT

  tTestWindow &Start(const std::vector<std::string> &arguments = {}) { return CreateWindow(arguments); }

  // Tells for each channel, in the model's order of Green, Red, Blue, whether its slot is filled.
  // Unlike LoadCount, this does not change when a loaded slot is loaded again.
  std::vector<bool> LoadedSlots() const {
    std::vector<bool> loaded;
    for (const TChannel &channel : window_->Model.Channels())
      loaded.push_back(channel.Loaded);
    return loaded;
  }

  /// A measurement not copied yet.
  void GiveUnexportedResults(tTestWindow &window) {
    // Adds straight to the measurements, past the pointer and the view, so it also works in a
    // window without an image, as closeQuestionNeedsImagesMeasurementsAndChanges needs.
    window.Measure->AddMeasurement(5, 5);
    // A failing QVERIFY returns from this helper alone: the test is marked as failed, but the
    // caller goes on with its next statement.
    QVERIFY(window.Measure->ResultsChanged());
  }

private slots:
  void init() { StartTest(); }
  // Errors are what these tests are about: each checks its own.
  void cleanup() { FinishTest(false); }

  // Pins what a window opened without arguments looks like. Other tests start from these values,
  // such as ROI size 8, track bar position 4 and half size switched on.
  void startUpState() {
    tTestWindow &w = Start();
    QCOMPARE(w.windowTitle(), QString("Fociscope - v0.60"));
    QCOMPARE(w.minimumSize(), QSize(800, 593));
    // The lookup goes by object name, so a widget that exists but is not named this way fails as
    // well. The name doubles as the failure message, which tells which one is absent.
    for (const char *name :
         {"PanelTop",  "ToolBar1",   "ToolBar2",  "Label1",    "Label2",    "Label3", "Label4", "cbGreen",
          "cbRed",     "cbBlue",     "cbROISize", "TrackBar1", "lbFactor",  "lbBG",   "SBox",   "Image1",
          "Splitter1", "PanelRight", "SG",        "SBar",      "MainMenu1", "lbZoom"})
      QVERIFY2(w.findChild<QWidget *>(name), name);
    QCOMPARE(w.Label1->text(), QString("Background: Green"));
    QCOMPARE(w.Label4->text(), QString("ROI Size"));
    QCOMPARE(w.lbBG->text(), QString("BG-Sub: 0, 0, 0"));
    QCOMPARE(w.lbFactor->text(), QString("4"));
    QCOMPARE(w.TrackBar1->maximum(), 20);
    QCOMPARE(w.TrackBar1->value(), 4);
    // Position 4 stands for the factor 50, ten times the position plus one;
    // trackBarShowsItsPosition checks the same relation at other positions.
    QCOMPARE(int(w.Mask.ThresholdFactor()), 50);
    QCOMPARE(w.cbROISize->currentText(), QString("8 px"));
    QCOMPARE(w.cbROISize->count(), 20);
    QCOMPARE(w.cbROISize->itemText(19), QString("100 px"));
    // The percent boxes are filled and preset at the start but stay disabled until their channel
    // is loaded.
    for (QComboBox *box : {w.cbGreen, w.cbRed, w.cbBlue}) {
      QCOMPARE(box->currentText(), QString("5 %"));
      QCOMPARE(box->count(), 20);
      QCOMPARE(box->itemText(0), QString("0"));
      QCOMPARE(box->itemText(19), QString("90 %"));
      QVERIFY(!box->isEnabled());
    }
    QCOMPARE(w.RoiSize(), 8);
    // Shape 0 is round and 1 is square, as the roiShape test shows through the two commands.
    QCOMPARE(int(w.RoiShape()), 0);
    QVERIFY(w.Display.HalfSize());
    QCOMPARE(LaidOutSize(w), QSize(512, 256));
    QCOMPARE(w.lbZoom->text(), QString("Zoom 50%"));
    QCOMPARE(Headers(*w.SG), QStringList({"x", "y"}));
    // An empty table still has one blank row, so a row count of 1 does not mean that there is a
    // result.
    QCOMPARE(w.SG->rowCount(), 1);
    QCOMPARE(w.SG->CellText(0, 0), QString());
    QCOMPARE(w.Model.LoadCount(), 0);
  }

  void menusAndToolBar() {
    tTestWindow &w = Start();
    // The whole menu is compared as one text, so an item added, renamed or moved must be changed
    // here too.
    QCOMPARE(
        MenuOutline(w.MainMenu1),
        QString(
            "File[Load Green channel,Load Red channel,Load Blue channel,-,Open ROIs...,Save ROIs...,-,Open analysis...,"
            "Export results...,-,Close image,-,"
            "Exit] "
            "View[Show Green channel,Show Red channel,Show Blue channel,-,Zoom in,Zoom out,Fit to window,"
            "Actual size,Zoom to half size] "
            "Edit[Undo,Redo,-,Use round ROIs,Use square ROIs,-,Clear all ROIs,Select and set background,"
            "Auto background,-,Pixel size...,-,Copy result to clipbaord] "
            "About[About...]"));
    QCOMPARE(ToolBarOutline(*w.ToolBar1),
             QString("acLoadGreen,acLoadRed,acLoadBlue,acCloseFile,-,acShowGreen,acShowRed,acShowBlue,-,"
                     "acShowMask,acExportFA,-,acROICircle,acROISquare,acClearROIs,-,acSelectBackground,"
                     "acNoBackgroundSub,acZoomHalf,-,acCopyToClipboard,-,acExit"));
    QCOMPARE(ToolBarOutline(*w.ToolBar2), QString("acUndo,acRedo,-,acZoomIn,acZoomOut,acZoomFit,acZoomActual"));
    QCOMPARE(w.ToolBar1->ButtonWidth(), 41);
    QCOMPARE(w.ToolBar1->ButtonHeight(), 44);
    // Menu items run their command.
    QAction *zoom = w.MainMenu1->actions().at(1)->menu()->actions().at(8);
    // The lookup counts from 0 and includes the separator: entry 1 of the bar is View, and its
    // item 8 is "Zoom to half size". An item inserted before it shifts this index. The command
    // starts checked, so one trigger switches half size off.
    zoom->trigger();
    QVERIFY(!w.Display.HalfSize());
    QVERIFY(!zoom->isChecked());
  }

  // One row per command, with its state in a window that has no image. The picture is the index in
  // the image list, and -1 marks a command without an icon.
  void commands_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<int>("picture");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("checked");
    // The object name serves as both the row's tag and its first column. Qt Test turns the plain C
    // strings into the QString values that the columns are declared with.
    auto row = [](const char *name, const char *caption, const char *hint, int picture, bool enabled, bool checked) {
      QTest::newRow(name) << name << caption << hint << picture << enabled << checked;
    };
    row("acLoadGreen", "Load Green channel", "Open image of green channel", 0, true, false);
    row("acLoadRed", "Load Red channel", "Open image of red channel", 1, true, false);
    row("acLoadBlue", "Load Blue channel", "Open image of blue channel", 2, true, false);
    // The show commands are checked while still disabled, so a channel is visible as soon as it is
    // loaded; compositeIsShown needs one trigger of acShowRed to hide Red.
    row("acShowGreen", "Show Green channel", "Show or hide green channel", 3, false, true);
    row("acShowRed", "Show Red channel", "Show or hide red channel", 4, false, true);
    row("acShowBlue", "Show Blue channel", "Show or hide blue channel", 5, false, true);
    row("acROICircle", "Use round ROIs", "Use round ROIs", 6, true, true);
    row("acROISquare", "Use square ROIs", "Use square ROIs", 7, true, false);
    row("acSelectBackground", "Select and set background",
        "Manually select an area and set the mean intensity as the background", 26, false, false);
    row("acNoBackgroundSub", "No background subtraction", "Remove background subtraction", 9, true, false);
    row("acZoomHalf", "Zoom to half size", "Zoom out and show image in half size", 10, true, true);
    row("acCopyToClipboard", "Copy result to clipbaord", "Copy all measurements to clipboard", 11, false, false);
    row("acExit", "Exit", "Close and quit", 12, true, false);
    row("acCloseFile", "Close image", "Close opened images", 13, false, false);
    row("acClearROIs", "Clear all ROIs", "Remove all ROIs", 14, false, false);
    row("acAutoBackground", "Auto background", "Determine background level automatically", 16, false, false);
    // Enabled here without an image, whereas closeImagesReturnsToTheEmptyView expects it disabled
    // after the images are closed. The two empty states are not the same for this command.
    row("acShowMask", "Show mask", "", 21, true, false);
    row("acExportFA", "Copy FA analysis results to clipboard", "Copy quantification of FA to the clipboard", 18, false,
        false);
    row("acAbout", "About...", "", -1, true, false);
    row("acOpenROIs", "Open ROIs...", "Open point ROIs and cell outlines saved in a file", -1, false, false);
    row("acSaveROIs", "Save ROIs...", "Save the point ROIs and cell outlines to a file", -1, false, false);
    row("acZoomIn", "Zoom in", "Enlarge the image one step", 27, true, false);
    row("acZoomOut", "Zoom out", "Reduce the image one step", 28, true, false);
    row("acZoomFit", "Fit to window", "Show the whole image as large as the window allows", 29, true, false);
    row("acZoomActual", "Actual size", "Show one image pixel as one screen pixel", 30, true, false);
  }
  void commands() {
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(int, picture);
    QFETCH(bool, enabled);
    QFETCH(bool, checked);
    tTestWindow &w = Start();
    const auto *action = w.findChild<QAction *>(name);
    QVERIFY(action);
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->statusTip(), hint);
    QCOMPARE(ImageIndexOf(action), picture);
    QCOMPARE(action->isEnabled(), enabled);
    QCOMPARE(action->isChecked(), checked);
    // Ties the icon to the index: a negative index must go with a null icon, and any other index
    // with a real one.
    QCOMPARE(action->icon().isNull(), picture < 0);
    // A button shows the action's hint as its tool tip. A command without a button, such as
    // acAbout, passes through this loop without a comparison.
    for (const tToolBar *bar : {w.ToolBar1, w.ToolBar2})
      for (const auto &button : bar->Buttons())
        if (button->defaultAction() == action)
          QCOMPARE(button->toolTip(), hint);
  }

  void everyToolButtonShowsAtTheSmallestWindow() {
    tTestWindow &w = Start();
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.Form()));
    w.resize(w.minimumSize());
    // A shown window may take its new size only after some events have been handled, so the size
    // is polled rather than compared once.
    QTRY_COMPARE(w.Form().size(), w.minimumSize());
    for (const tToolBar *bar : {w.ToolBar1, w.ToolBar2})
      for (const auto &button : bar->Buttons()) {
        // The button's position is relative to its parent, so it is mapped to the form before the
        // comparison with the form's rectangle.
        const QRect shown(button->mapTo(&w.Form(), QPoint(0, 0)), button->size());
        QVERIFY2(w.Form().rect().contains(shown), qPrintable(button->toolTip()));
        // A button can lie within the form and still be cut off by its own tool bar, so the bar's
        // rectangle is checked as well.
        QVERIFY2(bar->rect().contains(button->geometry()), qPrintable(button->toolTip()));
      }
  }

  void hintsReachTheStatusBar() {
    tTestWindow &w = Start();
    TToolButton *button = w.ToolBar1->Buttons().at(0);
    // The event goes to the button and not to the window, so the check covers the way from the
    // button up to the status bar. An empty tip, as sent when the pointer leaves, must clear the
    // text again.
    QStatusTipEvent tip(button->statusTip());
    QApplication::sendEvent(button, &tip);
    QCOMPARE(w.SBar->currentMessage(), QString("Open image of green channel"));
    QStatusTipEvent leave{QString()};
    QApplication::sendEvent(button, &leave);
    QCOMPARE(w.SBar->currentMessage(), QString());
  }

  // The "loaded" column spells the slots in the order Green, Red, Blue, with "-" for an empty one.
  // The arguments are short keys instead of paths, because Qt Test calls this function before init
  // runs.
  void commandLineLoads_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("loadCount");
    QTest::addColumn<QString>("loaded");
    QTest::newRow("none") << QStringList{} << 0 << "---";
    QTest::newRow("green and red") << QStringList{"g", "r"} << 2 << "GR-";
    QTest::newRow("all three") << QStringList{"g", "r", "b"} << 3 << "GRB";
    QTest::newRow("first missing: nothing, silently") << QStringList{"missing", "r"} << 0 << "---";
    QTest::newRow("first refused") << QStringList{"text", "r", "b"} << 0 << "---";
    // The 32 x 32 image does not match the 64 x 48 one already loaded. Loading stops there, so "b"
    // is not loaded although its size would fit.
    QTest::newRow("second of another size ends the loads") << QStringList{"g", "small", "b"} << 1 << "G--";
    QTest::newRow("a fourth is ignored") << QStringList{"g", "r", "b", "g"} << 3 << "GRB";
  }
  void commandLineLoads() {
    QFETCH(QStringList, arguments);
    QFETCH(int, loadCount);
    QFETCH(QString, loaded);
    // Turns the keys into paths. The files are written again for every row, whether the row uses
    // them or not; "missing" gets a path but no file. A key that is not in the map makes at()
    // throw.
    const std::map<QString, std::string> paths{
        {"g", files_->Write16("g.tif", 64, 48)},        {"r", files_->Write16("r.tif", 64, 48, 50, 10)},
        {"b", files_->Write16("b.tif", 64, 48, 10, 5)}, {"small", files_->Write16("small.tif", 32, 32)},
        {"text", files_->WriteText("text.tif")},        {"missing", files_->Path("missing.tif")}};
    std::vector<std::string> args;
    for (const QString &argument : arguments)
      args.push_back(paths.at(argument));
    tTestWindow &w = Start(args);
    QCOMPARE(w.Model.LoadCount(), loadCount);
    QString filled;
    for (const TChannel &channel : w.Model.Channels())
      filled += channel.Loaded ? QString::fromStdString(channel.Name) : QStringLiteral("-");
    QCOMPARE(filled, loaded);
    // Start-up loads report nothing, even in the rows where a file is missing, refused or of the
    // wrong size.
    QVERIFY(ui_.Errors.empty());
    QCOMPARE(w.acCloseFile->isEnabled(), loadCount > 0);
    // Index 1 is the Red slot, so "GR-" expects Red's command and box to be enabled and "G--"
    // expects them disabled.
    QCOMPARE(w.acShowRed->isEnabled(), loaded[1] == 'R');
    QCOMPARE(w.cbRed->isEnabled(), loaded[1] == 'R');
    // The results table has x and y plus one column per loaded channel: "GRB" gives x, y, G, R, B,
    // and "---" leaves x and y.
    QStringList headers{"x", "y"};
    for (QChar c : loaded)
      if (c != '-')
        headers << QString(c);
    QCOMPARE(Headers(*w.SG), headers);
  }

  // Each dialog takes the next entry of ui_.FileNames, where an empty optional stands for Cancel.
  // The steps build on each other: the Green image loaded here fixes the size that later files
  // must match.
  void openDialogLoads() {
    const std::string green = files_->Write16("g.tif", 64, 48);
    const std::string red = files_->Write16("r.tif", 64, 48, 50, 10);
    tTestWindow &w = Start();
    // Cancel: nothing happens.
    ui_.FileNames = {std::nullopt};
    w.acLoadGreen->trigger();
    QCOMPARE(w.Model.LoadCount(), 0);
    QCOMPARE(ui_.LastFilter, std::string("TIFF files (*.tif; *.tiff; *.stk)|*.tif; *.tiff; *.stk|All files (*.*)|*.*"));
    QCOMPARE(ui_.LastDefaultExtension, std::string("tif"));
    // A good file.
    ui_.FileNames = {green};
    w.acLoadGreen->trigger();
    QCOMPARE(w.Model.LoadCount(), 1);
    QCOMPARE(w.Model.Channel(ChannelGreen).FileName, green);
    QVERIFY(w.acSelectBackground->isEnabled() && w.acAutoBackground->isEnabled() && w.acExportFA->isEnabled());
    QVERIFY(w.cbGreen->isEnabled());
    // Refused, missing and mismatched files leave everything as it was and show the message.
    ui_.FileNames = {files_->WriteText("text.tif"), files_->Path("missing.tif"), files_->Write16("s.tif", 32, 48)};
    // The three triggers use up the three names in order: a file that is not a TIFF, a path
    // without a file, and a 32 x 48 image that does not match the loaded 64 x 48 one.
    w.acLoadRed->trigger();
    w.acLoadRed->trigger();
    w.acLoadBlue->trigger();
    QCOMPARE(ui_.Errors.size(), std::size_t(3));
    QCOMPARE(ui_.Errors[0],
             std::string("Failed to open file.\nIt is not a TIFF file: it does not start with \"II\" or \"MM\"."));
    QVERIFY(ui_.Errors[1].find("missing.tif") != std::string::npos);
    QCOMPARE(ui_.Errors[2], std::string("Error: Image must have the same dimension."));
    QCOMPARE(w.Model.LoadCount(), 1);
    QCOMPARE(LoadedSlots(), std::vector<bool>({true, false, false}));
    // Drops are accepted again after every load, failed or not.
    QVERIFY(w.DropTarget->AcceptDrops());
    // Loading into a loaded slot replaces the image and counts again.
    ui_.FileNames = {red};
    w.acLoadGreen->trigger();
    // LoadCount counts successful loads, not filled slots: it is 2 here although Green alone is
    // loaded.
    QCOMPARE(w.Model.LoadCount(), 2);
    QCOMPARE(w.Model.Channel(ChannelGreen).FileName, red);
  }

  void droppedFilesFillFreeSlots() {
    const std::string green = files_->Write16("g.tif", 64, 48);
    tTestWindow &w = Start({green, green});
    // Calls the drop handler directly, without drag events. Two slots are taken at the start, so
    // the first file fills Blue and the second finds no free slot, which gives exactly one error.
    w.DropTarget->OnDrop({green, green});
    QCOMPARE(LoadedSlots(), std::vector<bool>({true, true, true}));
    QCOMPARE(ui_.Errors, std::vector<std::string>({"All channels are in use. Please use menu to load channel."}));
  }

  // Drag-and-drop events sent to the window itself, as the desktop's drag would.
  void droppedFilesLoadInDragOrder() {
    const std::vector<std::string> files{files_->Write16("first.tif", 64, 48, 10),
                                         files_->Write16("second.tif", 64, 48, 20),
                                         files_->Write16("third.tif", 64, 48, 30)};
    tTestWindow &w = Start();
    const tDropResult result = DropFiles(w, files);
    QVERIFY(result.EnterAccepted && result.DropAccepted);
    // Only read: the source must never delete the files as after a move.
    QCOMPARE(result.Action, Qt::CopyAction);
    QCOMPARE(w.Model.LoadCount(), 3);
    // The channel constants serve as indexes into the dropped list as well, so the first file is
    // expected in Green, the second in Red and the third in Blue.
    for (int slot : {ChannelGreen, ChannelRed, ChannelBlue})
      QCOMPARE(w.Model.Channel(static_cast<std::size_t>(slot)).FileName, files[static_cast<std::size_t>(slot)]);
    QVERIFY(ui_.Errors.empty());
  }

  void droppedFilesBeyondTheFreeSlotsAreReported() {
    const std::string green = files_->Write16("g.tif", 64, 48);
    const std::string blue = files_->Write16("b.tif", 64, 48, 30);
    tTestWindow &w = Start({green, green});
    // Blue is the one free slot. The first file takes it, which makes three loads with the two
    // from the start, and the second file causes the error. The drop as a whole still counts as
    // accepted.
    const tDropResult result = DropFiles(w, {blue, green});
    QVERIFY(result.DropAccepted);
    QCOMPARE(ui_.Errors, std::vector<std::string>({"All channels are in use. Please use menu to load channel."}));
    // The file loaded before the error stays loaded.
    QCOMPARE(w.Model.Channel(ChannelBlue).FileName, blue);
    QCOMPARE(w.Model.LoadCount(), 3);
    QVERIFY(w.DropTarget->AcceptDrops());
  }

  void dropsAreRefusedWhileALoadRuns() {
    const std::string green = files_->Write16("g.tif", 64, 48);
    const std::string other = files_->Write16("o.tif", 64, 48, 30);
    tTestWindow &w = Start();
    // A drop made from inside the load, as a nested event loop could deliver one.
    std::optional<tDropResult> during;
    // Starts as true, so the later check can pass only if the handler has run and found drops
    // switched off.
    bool acceptedDuring = true;
    // The load enables the slot's show command halfway through.
    const QMetaObject::Connection inside = QObject::connect(w.acShowGreen, &QAction::changed, [&] {
      // The changed signal can come more than once and for other reasons than enabling. The two
      // conditions pick the first time the command is enabled, which is while the load is still
      // running.
      if (!during && w.acShowGreen->isEnabled()) {
        acceptedDuring = w.DropTarget->AcceptDrops() || w.acceptDrops();
        during = DropFiles(w, {other});
      }
    });
    ui_.FileNames = {green};
    w.acLoadGreen->trigger();
    // The handler refers to local variables of this test, so the connection must end before they
    // do. It also keeps the later drop from running the handler again.
    QObject::disconnect(inside);
    QVERIFY(during.has_value());
    QVERIFY(!acceptedDuring);
    // Both the drag's entry and the drop itself must be turned down; the load count below then
    // shows that the refused file was not kept for later.
    QVERIFY(!during->EnterAccepted && !during->DropAccepted);
    QCOMPARE(w.Model.LoadCount(), 1);
    QVERIFY(!w.Model.Channel(ChannelRed).Loaded);
    // Afterwards the same drop loads.
    QVERIFY(w.DropTarget->AcceptDrops() && w.acceptDrops());
    QVERIFY(DropFiles(w, {other}).DropAccepted);
    QCOMPARE(w.Model.Channel(ChannelRed).FileName, other);
  }

  // The same three cases run for closing the image and for closing the window. Closing fails only
  // where there are unexported results and the answer is No; with nothing to lose the answer
  // column is not used.
  void closeQuestion_data() {
    QTest::addColumn<bool>("viaWindowClose");
    QTest::addColumn<bool>("unexported");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("closes");
    QTest::newRow("close image, nothing to lose") << false << false << false << true;
    QTest::newRow("close image, Yes") << false << true << true << true;
    QTest::newRow("close image, No") << false << true << false << false;
    QTest::newRow("window, nothing to lose") << true << false << false << true;
    QTest::newRow("window, Yes") << true << true << true << true;
    QTest::newRow("window, No") << true << true << false << false;
  }
  void closeQuestion() {
    QFETCH(bool, viaWindowClose);
    QFETCH(bool, unexported);
    QFETCH(bool, answer);
    QFETCH(bool, closes);
    tTestWindow &w = Start({files_->Write16("g.tif", 64, 48)});
    w.show();
    if (unexported) {
      GiveUnexportedResults(w);
      // An answer is prepared only where a question is expected. The comparison at the end checks
      // that the question came once in that case and not at all otherwise.
      ui_.Answers = {answer};
    }
    if (viaWindowClose) {
      w.acExit->trigger();
      QCOMPARE(w.isVisible(), !closes);
    } else {
      w.acCloseFile->trigger();
      QCOMPARE(w.Model.LoadCount(), closes ? 0 : 1);
      QCOMPARE(w.acCloseFile->isEnabled(), !closes);
    }
    const std::vector<std::string> asked =
        unexported ? std::vector<std::string>{"Results haven't been exported, are you sure that you want to close "
                                              "the images?"}
                   : std::vector<std::string>{};
    QCOMPARE(ui_.Questions, asked);
  }

  void closeQuestionNeedsImagesMeasurementsAndChanges() {
    tTestWindow &w = Start();
    // The measurement alone would be worth a question, but no image is loaded, so the window may
    // close without asking.
    GiveUnexportedResults(w);
    QVERIFY(w.FormCloseQuery()); // nothing loaded
    QVERIFY(ui_.Questions.empty());
  }

  void closeImagesReturnsToTheEmptyView() {
    tTestWindow &w = Start({files_->Write16("g.tif", 64, 48), files_->Write16("r.tif", 64, 48)});
    w.acCloseFile->trigger();
    QCOMPARE(w.Model.LoadCount(), 0);
    QCOMPARE(LaidOutSize(w), QSize(512, 256));
    QVERIFY(w.Image1->Canvas().isNull());
    QCOMPARE(Headers(*w.SG), QStringList({"x", "y"}));
    for (QAction *action : {w.acSelectBackground, w.acAutoBackground, w.acCloseFile, w.acExportFA, w.acShowMask,
                            w.acCopyToClipboard, w.acClearROIs, w.acShowGreen})
      QVERIFY2(!action->isEnabled(), qPrintable(action->objectName()));
    // Any size may come next.
    ui_.FileNames = {files_->Write16("s.tif", 20, 10)};
    // A 20 x 10 image would be refused beside the 64 x 48 ones, so this load shows that closing
    // also gave up the fixed size.
    w.acLoadBlue->trigger();
    QCOMPARE(w.Model.ImageWidth(), 20);
  }

  void zoomSizes_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("half");
    QTest::newRow("64 x 48") << 64 << 48 << QSize(32, 24);
    // Half of 101 x 51 is 50.5 x 25.5, and the fractions are dropped: 50 x 25.
    QTest::newRow("odd sides are cut") << 101 << 51 << QSize(50, 25);
  }
  void zoomSizes() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, half);
    tTestWindow &w = Start({files_->Write16("g.tif", width, height)});
    QCOMPARE(ImageSizeShown(w), half);
    QCOMPARE(LaidOutSize(w), half);
    // The ROIs are scaled together with the image, 0.5 at half size and 1.0 at full size. If the
    // two differed, the ROIs would be drawn beside the spots they mark.
    QCOMPARE(w.RoiGroup->Scale(), 0.5);
    w.acZoomHalf->trigger();
    QVERIFY(!w.acZoomHalf->isChecked());
    QCOMPARE(ImageSizeShown(w), QSize(width, height));
    QCOMPARE(LaidOutSize(w), QSize(width, height));
    QCOMPARE(w.RoiGroup->Scale(), 1.0);
    QCOMPARE(w.lbZoom->text(), QString("Zoom 100%"));
    w.acZoomHalf->trigger();
    QVERIFY(w.acZoomHalf->isChecked());
    QCOMPARE(ImageSizeShown(w), half);
  }

  void windowIsSizedAroundTheView() {
    tTestWindow &w = Start({files_->Write16("g.tif", 900, 800, 100, 1)});
    w.acZoomHalf->trigger();
    // The view's height and margins do not include the menu bar, so its height is added after the
    // limit to the work area has been applied.
    const int menu = w.MainMenu1->sizeHint().height();
    // Full size: the image plus the margins and the scroll bars, within the work area.
    const tLayoutMetrics metrics = w.Display.Metrics();
    const int workHeight = metrics.WorkArea.Bottom - metrics.WorkArea.Top;
    const int expectedHeight =
        std::min(workHeight, 800 + w.Display.ViewMarginHeight() + metrics.HorizontalScrollBarHeight) + menu;
    // The window does not get lower than its minimum height of 593, which decides the result on a
    // small work area.
    QCOMPARE(w.height(), std::max(593, expectedHeight));
    // The margins are what the window shows beside and around the view.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.Form()));
    QCOMPARE(w.Display.ViewMarginWidth(), w.PanelRight->width() + w.Splitter1->handleWidth());
    // The central widget and the status bar without the scroll box leave what is stacked above and
    // below the view. These sizes are settled once the window is laid out, hence the wait for its
    // exposure.
    QCOMPARE(w.Display.ViewMarginHeight(), w.centralWidget()->height() + w.statusBar()->height() - w.SBox->height());
  }

  void compositeIsShown() {
    tTestWindow &w = Start({files_->Write16("g.tif", 64, 48), files_->Write16("r.tif", 64, 48, 50, 10)});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.Form()));
    // The half-size picture at the view's top left, the window's ground beside it.
    const QImage &canvas = w.Image1->Canvas();
    // The canvas covers the whole control, not just the image. The 64 x 48 image at half size
    // takes columns 0 to 31 and rows 0 to 23, so the pixel at (40, 10) below lies beside it.
    QCOMPARE(canvas.size(), w.Image1->size());
    QCOMPARE(canvas.copy(0, 0, 32, 24), ScaleToView(w.Display.Composite(), 0.5));
    QCOMPARE(canvas.pixel(40, 10), w.Image1->palette().color(QPalette::Window).rgb());
    // The bright corner has red and green, no blue.
    const QRgb corner = canvas.pixel(31, 23);
    QVERIFY(qRed(corner) > 0 && qGreen(corner) > 0);
    QCOMPARE(qBlue(corner), 0);
    // Hiding Red leaves Green alone, shown grey.
    w.acShowRed->trigger();
    QVERIFY(!w.acShowRed->isChecked());
    // The pixel is read from the canvas again, since hiding Red has changed the picture. Equal
    // red, green and blue values make the single channel grey.
    const QRgb grey = w.Image1->Canvas().pixel(31, 23);
    QVERIFY(qGreen(grey) > 0);
    QCOMPARE(qRed(grey), qGreen(grey));
    QCOMPARE(qBlue(grey), qGreen(grey));
  }

  // The two shape commands act as a pair of which one is always checked, so triggering the checked
  // one again must not uncheck it.
  void roiShape() {
    tTestWindow &w = Start();
    w.acROISquare->trigger();
    QCOMPARE(int(w.RoiShape()), 1);
    QVERIFY(w.acROISquare->isChecked() && !w.acROICircle->isChecked());
    w.acROISquare->trigger(); // already square: stays checked
    QVERIFY(w.acROISquare->isChecked() && !w.acROICircle->isChecked());
    w.acROICircle->trigger();
    QCOMPARE(int(w.RoiShape()), 0);
    QVERIFY(!w.acROISquare->isChecked() && w.acROICircle->isChecked());
  }

  // The box applies its text after every key, so the expected size is the last one that was
  // accepted on the way, not always what the full text says.
  void roiSizeBox_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("size");
    QTest::newRow("25px") << "25px" << 25;
    QTest::newRow("25 px") << "25 px" << 25;
    QTest::newRow("blanks around") << "  25 " << 25;
    QTest::newRow("25p") << "25p" << 25;
    QTest::newRow("upper case: 25 came before the P") << "25 PX" << 25;
    // No prefix of this text gives a number, so the start size 8 stays.
    QTest::newRow("letters") << "abc" << 8;
    QTest::newRow("zero") << "0" << 8;
    // The keys give 5, then 50, then 500. The last is refused, so 50 remains.
    QTest::newRow("500") << "500" << 50;
    // The largest size accepted, as the row before shows that 500 is not; the steps are 4, 49 and
    // 499.
    QTest::newRow("499") << "499" << 499;
  }
  void roiSizeBox() {
    QFETCH(QString, typed);
    QFETCH(int, size);
    tTestWindow &w = Start();
    w.show();
    // The line edit gets the keyboard focus only in an active window, and the check of hasFocus
    // below depends on it.
    QApplication::setActiveWindow(&w.Form());
    QVERIFY(QTest::qWaitForWindowActive(&w.Form()));
    // Into the box with a click, its text selected as the user would.
    QTest::mouseClick(w.cbROISize->lineEdit(), Qt::LeftButton);
    QVERIFY(w.cbROISize->hasFocus());
    // Selects the old text, so that the first key replaces "8 px" instead of adding to it.
    QTest::keyClick(w.cbROISize->lineEdit(), Qt::Key_A, Qt::ControlModifier);
    // Typed key by key: each text is applied as it stands ("12" applies 1, then 12).
    QTest::keyClicks(w.cbROISize->lineEdit(), typed);
    QCOMPARE(w.RoiSize(), size);
    QCOMPARE(w.cbROISize->currentText(), typed); // left alone while typing
    // Clicking the table takes the focus from the box, which then rewrites its text from the size
    // in use: "500" turns into "50 px" and "abc" into "8 px".
    QTest::mouseClick(w.SG->viewport(), Qt::LeftButton);
    QCOMPARE(w.cbROISize->currentText(), QString("%1 px").arg(size));
  }

  void roiSizeChosenFromTheList() {
    tTestWindow &w = Start();
    // Index 19 is the last of the 20 entries. Choosing an entry applies its size without any
    // typing or change of focus.
    w.cbROISize->setCurrentIndex(19);
    QCOMPARE(w.RoiSize(), 100);
    QCOMPARE(w.cbROISize->currentText(), QString("100 px"));
  }

  void percentBoxAcceptsTheUsersSeparator() {
    // The default locale is German just while the window is made. It is set back before the first
    // check, because a failing check leaves the function and would pass the German default on to
    // later tests.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    tTestWindow &w = Start({files_->Write16("g.tif", 64, 48)});
    QLocale::setDefault(QLocale::c());
    QCOMPARE(w.Model.DecimalSeparator(), ',');
    w.show();
    QVERIFY(QTest::qWaitForWindowActive(&w.Form()));
    // Both the user's comma and the point are accepted, with or without the percent sign. The text
    // is a percentage and the model holds a fraction: "12,5" becomes 0.125 and "7.5 %" becomes
    // 0.075.
    for (const auto &[typed, fraction] : {std::pair{"12,5", 0.125}, std::pair{"7.5 %", 0.075}}) {
      QTest::mouseClick(w.cbGreen->lineEdit(), Qt::LeftButton);
      QTest::keyClick(w.cbGreen->lineEdit(), Qt::Key_A, Qt::ControlModifier);
      QTest::keyClicks(w.cbGreen->lineEdit(), typed);
      QCOMPARE(w.Model.Channel(ChannelGreen).BackgroundFraction, fraction);
    }
  }

  // The factor is ten times the position plus one: 5 gives 60, the right end 20 gives 210, and the
  // left end 0 still gives 10, not zero.
  void trackBarShowsItsPosition() {
    tTestWindow &w = Start();
    w.TrackBar1->setValue(5);
    QCOMPARE(w.lbFactor->text(), QString("5"));
    QCOMPARE(int(w.Mask.ThresholdFactor()), 60);
    w.TrackBar1->setValue(20);
    QCOMPARE(int(w.Mask.ThresholdFactor()), 210);
    w.TrackBar1->setValue(0);
    QCOMPARE(int(w.Mask.ThresholdFactor()), 10);
  }

  void showMaskToggles() {
    tTestWindow &w = Start({files_->Write16("g.tif", 64, 48)});
    w.acShowMask->trigger();
    QVERIFY(w.Mask.ShowMask());
    QVERIFY(w.acShowMask->isChecked());
    w.acShowMask->trigger();
    QVERIFY(!w.Mask.ShowMask());
    QVERIFY(!w.acShowMask->isChecked());
  }

  void selectBackgroundTogglesThePointerMode() {
    tTestWindow &w = Start({files_->Write16("g.tif", 64, 48)});
    w.acSelectBackground->trigger();
    // Mode 1 is the selection of a background area and 0 the normal pointer; triggering the
    // command a second time leaves the mode without selecting anything.
    QCOMPARE(int(w.Pointer->PointerMode()), 1);
    QVERIFY(w.acSelectBackground->isChecked());
    w.acSelectBackground->trigger();
    QCOMPARE(int(w.Pointer->PointerMode()), 0);
    QVERIFY(!w.acSelectBackground->isChecked());
  }

  void clearRoisKeepsTheImages() {
    tTestWindow &w = Start({files_->Write16("g.tif", 64, 48)});
    GiveUnexportedResults(w);
    // The ROI is tied to its group on creation and not deleted here. The count of 0 after the
    // command shows that the group has let go of it, so no pointer to it is kept.
    new tqvROIPolyline(w.RoiGroup);
    // The ROI and the measurement were added without the window's own commands, so the clear
    // command is enabled by hand. The later check that it is disabled then tests a real change.
    w.acClearROIs->setEnabled(true);
    ui_.Answers = {true};
    w.acClearROIs->trigger();
    QCOMPARE(w.RoiGroup->Count(), 0);
    QVERIFY(!w.Measure->ResultsChanged());
    QVERIFY(w.Measure->Measurements().empty());
    QVERIFY(!w.acClearROIs->isEnabled() && !w.acCopyToClipboard->isEnabled());
    QCOMPARE(w.Model.LoadCount(), 1);
    // The table is back to its single blank row, as at the start.
    QCOMPARE(w.SG->rowCount(), 1);
  }

  void pressesOnTheImageReachTheRoiGroup() {
    tTestWindow &w = Start({files_->Write16("g.tif", 64, 48)});
    // At full size a view position equals the image position, so the click at (21, 20) lands one
    // pixel beside the ROI's point at (20, 20), well within its size of 16.
    w.acZoomHalf->trigger();
    auto *roi = new tqvROIPoint(w.RoiGroup);
    roi->SetSize(16);
    roi->SetPoint(0, 20, 20);
    w.show();
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, QPoint(21, 20));
    QCOMPARE(w.RoiGroup->SelectedROI(), roi);
    // The selection is drawn on the picture the view shows.
    QVERIFY(w.Image1->Canvas() != ShownBackground(*w.RoiPicture, w.Image1->Canvas().size()));
  }

  void aboutMessage() {
    tTestWindow &w = Start();
    w.acAbout->trigger();
    QCOMPARE(ui_.Messages.size(), std::size_t(1));
    const QStringList lines = QString::fromStdString(ui_.Messages[0]).split('\n');
    // The message is one line that ends in a line break, so splitting it gives that line and an
    // empty second part.
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].contains("Fociscope"));
    QCOMPARE(lines[1], QString());
  }
};

int main(int argc, char **argv) {
  // The platform has to be chosen before the application object exists, as Qt reads the variable
  // while that object is built. Setting FOCISCOPE_REAL_DISPLAY to any value keeps the platform
  // that Qt would take by itself.
  if (!std::getenv("FOCISCOPE_REAL_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  tFociscopeApplication app(argc, argv);
  // Fixes the logical resolution at 96 dpi, so that sizes in pixels, such as the button and window
  // sizes checked above, do not depend on the screen's setting.
  app.setAttribute(Qt::AA_Use96Dpi, true);
  // Declared after the application and so destroyed before it, because widgets must not outlive
  // the application object.
  TestMainWindow test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
