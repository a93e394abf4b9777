/*
 * Drives undo and redo through the real window with clicks, drags and keys. One test follows a
 * fixed series of edits and checks the name each leaves on the Undo action. The other makes random
 * edits, records what the user can see around each step, and compares those records while going
 * back to the start and forward again. Seen takes such a snapshot, Difference explains a mismatch,
 * and RandomEdit picks one kind of edit from a seeded generator. Mouse positions are in view
 * coordinates, half the size of the image coordinates in which ROIs are stored.
 */
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <QAction>
#include <QTableWidget>
#include <QtTest>

#include "FocalAdhesionReport.h"
#include "MainWindow.h"
#include "OffscreenMain.h"
#include "RoiFiles.h"
#include "ShellFixtures.h"
#include "ShellInput.h"
#include "TestWindow.h"
#include "UndoHistory.h"
#include "WindowTest.h"

namespace {

// The size of both test images and of the ROI file. The view shows them at half size, so clicks
// range over 100 x 80.
constexpr int W = 200;
constexpr int H = 160;

/// Red: flat 100 with a bright 3 x 3 square every 16 pixels, so that the
/// outlines hold adhesions wherever they are drawn.
std::vector<std::uint16_t> RedSamples() {
  std::vector<std::uint16_t> samples(W * H, 100);
  // Rows start at 6, 22 and so on to 150, columns at 6 to 182, which gives 10 x 12 squares. The
  // bounds keep each square inside the image. Levels run from 900 + 6 + 6 = 912 to 900 + 182 + 150
  // = 1232, well above the flat 100.
  for (int y = 6; y + 3 < H; y += 16)
    for (int x = 6; x + 3 < W; x += 16)
      for (int dy = 0; dy < 3; ++dy)
        for (int dx = 0; dx < 3; ++dx)
          samples[static_cast<std::size_t>((y + dy) * W + x + dx)] = static_cast<std::uint16_t>(900 + x + y);
  return samples;
}

/// Everything a user can read or take away of the ROIs: the results table
/// as shown (headers, rows, the current row), the clipboard texts of the
/// results and of the focal adhesion report, the ROI file, the cells tab,
/// the background label and the ROIs with their selection.
struct tSeen {
  std::string Results;
  std::string Report;
  std::string RoiFile;
  QStringList Table;
  QStringList Cells;
  QString Background;
  tRoiEdits Rois;
  // -1 means that no measurement is selected.
  int SelectedMeasurement = -1;
  // The defaulted comparison takes in every member, so a new field counts at once. Difference has
  // to be extended by hand, or a mismatch in that field would give an empty message.
  friend bool operator==(const tSeen &, const tSeen &) = default;
};

/// Which parts differ, for the failure message.
QString Difference(const tSeen &a, const tSeen &b) {
  QStringList parts;
  if (a.Results != b.Results)
    parts << "results:\n" + QString::fromStdString(a.Results) + "\n---\n" + QString::fromStdString(b.Results);
  if (a.Report != b.Report)
    parts << "report";
  if (a.RoiFile != b.RoiFile)
    parts << "ROI file:\n" + QString::fromStdString(a.RoiFile) + "\n---\n" + QString::fromStdString(b.RoiFile);
  if (a.Table != b.Table)
    parts << "table: " + a.Table.join("|") + " / " + b.Table.join("|");
  if (a.Cells != b.Cells)
    parts << "cells: " + a.Cells.join("|") + " / " + b.Cells.join("|");
  if (a.Background != b.Background)
    parts << "background " + a.Background + " / " + b.Background;
  if (!(a.Rois == b.Rois)) {
    parts << QString("ROIs (selected %1 / %2)").arg(a.Rois.Selected).arg(b.Rois.Selected);
    // Goes only as far as the shorter list, since the two may differ in length; the line above
    // reports the mismatch in any case.
    for (std::size_t k = 0; k < std::min(a.Rois.Rois.size(), b.Rois.Rois.size()); ++k)
      if (!(a.Rois.Rois[k] == b.Rois.Rois[k]))
        parts
            << QString("ROI %1: active %2 / %3").arg(k).arg(a.Rois.Rois[k].ActivePoint).arg(b.Rois.Rois[k].ActivePoint);
  }
  if (a.SelectedMeasurement != b.SelectedMeasurement)
    parts << QString("measurement %1 / %2").arg(a.SelectedMeasurement).arg(b.SelectedMeasurement);
  return parts.join("\n");
}

/// A table as the user reads it: headers, cells, the rows shown highlighted.
QStringList TableTexts(const QTableView &table) {
  // Reads through the model, so the same function serves the results table and the cells table.
  const QAbstractItemModel &model = *table.model();
  QStringList texts;
  for (int col = 0; col < model.columnCount(); ++col)
    texts << model.headerData(col, Qt::Horizontal).toString();
  for (int row = 0; row < model.rowCount(); ++row)
    for (int col = 0; col < model.columnCount(); ++col)
      texts << model.index(row, col).data().toString();
  // The highlighted rows are part of the text, so a changed selection makes two snapshots differ.
  for (const QModelIndex &index : table.selectionModel()->selectedRows())
    texts << QString("selected %1").arg(index.row());
  return texts;
}

std::string ReadFile(const std::string &path) {
  // Binary mode keeps line ends as they are, for a comparison byte for byte. A file that cannot be
  // opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// From image to view coordinates. Integer division drops the odd pixel: 81 becomes 40.
QPoint ViewOf(const TPoint &p) {
  return {p.X / 2, p.Y / 2};
}

/// Presses at From, moves in steps to To with the button held, releases there.
void Drag(QWidget *widget, QPoint from, QPoint to, Qt::KeyboardModifiers modifiers = {}) {
  // From (20, 20) to (40, 30) the moves go to (27, 23), (33, 27) and (40, 30), so the last one is
  // exactly at the target before the release.
  QTest::mousePress(widget, Qt::LeftButton, modifiers, from);
  for (int k = 1; k <= 3; ++k) {
    const QPoint at = from + (to - from) * k / 3;
    // A move is caused by no button, hence NoButton, but the set of held buttons has to contain
    // the left one, or the widget would see plain hovering instead of a drag.
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(widget, &move);
  }
  QTest::mouseRelease(widget, Qt::LeftButton, modifiers, to);
}

/// Ctrl-click starts the outline (unless it was started, up to vertex From),
/// clicks add vertices, a double click ends it.
const tqvROIPolyline *SelectedCell(tTestWindow &w) {
  // Gives the first selected outline, or null when none is selected.
  for (const tqvROIPolyline *cell : w.CellBoundaries())
    if (cell->Selected())
      return cell;
  return nullptr;
}

// The view points must not be empty. Four points from 0 mean a Ctrl-click on the first, clicks on
// the second and third and a double click on the last. A caller that has already made the
// Ctrl-click passes 1.
void DrawOutline(tTestWindow &w, const std::vector<QPoint> &view, std::size_t from = 0) {
  if (from == 0)
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ControlModifier, view.front());
  // The last point is left to the double click, so the loop stops one short. Writing i + 1 on the
  // left avoids subtracting from an unsigned size.
  for (std::size_t i = std::max<std::size_t>(from, 1); i + 1 < view.size(); ++i) {
    Hover(w.Image1, view[i]);
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, view[i]);
  }
  Hover(w.Image1, view.back());
  DoubleClick(w.Image1, view.back());
}

} // namespace

/// \brief Undo and Redo in the window, driven by real clicks, drags and keys:
/// what each step is called, and random sequences of edits taken back to
/// the start and made again to the end, exactly.
class TestUndoWindow : public tWindowTest {
  Q_OBJECT

  std::string roiFile_;
  // Scratch file that Seen overwrites for each snapshot.
  std::string savedRois_;

  tTestWindow &Start() {
    // Both images have the same size and are open before the first edit; red holds the bright
    // squares that the report looks for.
    tTestWindow &w =
        OpenWindow({files_->Write16("g.tif", W, H, 200, 3), files_->WriteSamples("r.tif", W, H, RedSamples())});
    savedRois_ = files_->Path("seen.rois.txt");
    return w;
  }

  tSeen Seen(tTestWindow &w) {
    tSeen seen;
    seen.Results = w.Measure->ResultsText();
    // The report can be refused in some states, for example when a check on its input fails. The
    // message then stands in for the text, so these states are compared as well.
    try {
      seen.Report = BuildFocalAdhesionReport(w.session.FocalAdhesionInput()).Text;
    } catch (const EFocalAdhesionCheck &check) {
      seen.Report = check.what();
    }
    // Saves through the session and reads the file back, so the snapshot holds exactly what a user
    // would get on disk.
    w.session.SaveRois(savedRois_);
    seen.RoiFile = ReadFile(savedRois_);
    seen.Table = TableTexts(*w.SG);
    seen.Cells = TableTexts(*w.findChild<QTableWidget *>("SGCells"));
    seen.Background = w.lbBG->text();
    seen.Rois = w.session.RoiEdits();
    seen.SelectedMeasurement = w.Measure->SelectedMeasurement();
    return seen;
  }

  QUndoStack &Stack(tTestWindow &w) { return w.Form().History().Stack(); }

  // Keys go to the widget with the focus, as on a real keyboard, and to the form when nothing has
  // it.
  void Key(tTestWindow &w, Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w.Form(), key, modifiers);
  }

  /// One random edit of the kinds a user makes.
  int RandomEdit(tTestWindow &w, std::mt19937 &random) {
    // Gives 0 to n - 1. n must be positive, so callers rule out empty lists before picking from
    // them.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // x runs from 4 to 95 and y from 4 to 75, a few pixels inside the 100 x 80 view.
    auto anywhere = [&] { return QPoint(4 + pick(W / 2 - 8), 4 + pick(H / 2 - 8)); };
    // References to the live lists: they follow each edit, so positions are worked out just before
    // they are used.
    const TROIInfos &points = w.Measure->Measurements();
    const std::vector<tqvROIPolyline *> &cells = w.CellBoundaries();
    auto somePoint = [&] {
      return ViewOf(points[static_cast<std::size_t>(pick(static_cast<int>(points.size())))].ROI->Points()[0]);
    };
    auto someVertex = [&](int &cell, int &vertex) {
      cell = pick(static_cast<int>(cells.size()));
      vertex = pick(cells[static_cast<std::size_t>(cell)]->PointCount());
      return ViewOf(cells[static_cast<std::size_t>(cell)]->Points()[static_cast<std::size_t>(vertex)]);
    };
    int cell = 0, vertex = 0;
    // Kinds 0 and 1 are the same, which makes adding points twice as likely and gives the other
    // kinds something to work on. A kind that finds nothing to act on does nothing.
    const int kind = pick(12);
    switch (kind) {
    case 0:
    case 1:
      // On a free spot this adds a ROI; where one already lies, the same click switches it off or
      // on instead.
      QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, anywhere());
      break;
    case 2:
      if (!points.empty())
        Drag(w.Image1, somePoint(), anywhere());
      break;
    case 3:
      // Arrow keys move the selected point ROI; a click selects one first,
      // as an edit of its own.
      if (w.Measure->SelectedMeasurement() >= 0) {
        const Qt::Key keys[] = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down};
        // One to three presses, each in its own direction. The history may merge them into the
        // step before, which the calling test allows for.
        for (int k = 1 + pick(3); k > 0; --k)
          Key(w, keys[pick(4)]);
      } else if (!points.empty()) {
        QTest::mouseClick(w.Image1, Qt::LeftButton, {}, somePoint());
      }
      break;
    case 4:
      if (!points.empty())
        QTest::mouseClick(w.Image1, Qt::RightButton, {}, somePoint());
      break;
    case 5: {
      // The corner lies at most at (63, 43) and the side is at most 31, so the square ends at (94,
      // 74) at the furthest, still inside the view.
      const QPoint corner = QPoint(4 + pick(W / 2 - 40), 4 + pick(H / 2 - 40));
      const int side = 12 + pick(20);
      // A Ctrl-click on an outline edits that one instead: then the edit ends there.
      QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ControlModifier, corner);
      // Drawing tells whether the Ctrl-click began an outline. If so, the remaining corners follow
      // from index 1, as the first is already set.
      if (w.Pointer->Drawing())
        DrawOutline(w, {corner, corner + QPoint(side, 0), corner + QPoint(side, side), corner + QPoint(0, side)}, 1);
      break;
    }
    case 6:
      if (!cells.empty())
        Drag(w.Image1, someVertex(cell, vertex), anywhere());
      break;
    case 7:
      // A click on an edge of the selected outline inserts a vertex there;
      // without one selected, a click on a vertex selects its outline.
      if (const tqvROIPolyline *outline = SelectedCell(w)) {
        const tPoints &vertices = outline->Points();
        const std::size_t k = static_cast<std::size_t>(pick(static_cast<int>(vertices.size())));
        const QPoint a = ViewOf(vertices[k]);
        // The modulo joins the last vertex to the first, so the closing edge can be picked too.
        const QPoint b = ViewOf(vertices[(k + 1) % vertices.size()]);
        // Pressing midway between two vertices hits the edge, and the new vertex is then dragged
        // by up to 3 pixels each way, possibly by none.
        Drag(w.Image1, (a + b) / 2, (a + b) / 2 + QPoint(pick(7) - 3, pick(7) - 3));
      } else if (!cells.empty()) {
        QTest::mouseClick(w.Image1, Qt::LeftButton, {}, someVertex(cell, vertex));
      }
      break;
    case 8:
      if (!cells.empty())
        QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ControlModifier, someVertex(cell, vertex));
      break;
    case 9:
      // The coin is tossed only when there are points. Tails, or no points, goes on to the
      // outlines if there are any.
      if (!points.empty() && pick(2))
        QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, somePoint());
      else if (!cells.empty())
        QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, someVertex(cell, vertex));
      break;
    case 10:
      // Clearing comes up once in three and loading the prepared file otherwise, so ROIs do not
      // vanish too often.
      if (pick(3) == 0) {
        ui_.Answers = {true};
        w.acClearROIs->trigger();
        // Emptied in case no question took the answer, which would otherwise be given to a later
        // one.
        ui_.Answers.clear();
      } else {
        ui_.FileNames = {roiFile_};
        w.acOpenROIs->trigger();
      }
      break;
    case 11:
      // The command makes the next drag mark the background area rather than act on ROIs.
      w.acSelectBackground->trigger();
      Drag(w.Image1, anywhere(), anywhere());
      break;
    }
    // Returned for the failure message only.
    return kind;
  }

private slots:
  void init() {
    StartTest();
    roiFile_ = files_->Path("some.rois.txt");
    // Two points and one triangular outline, in image coordinates, for the edits that open a file.
    tRoiSet set;
    set.Points = {{30, 40}, {120, 90}};
    set.Cells = {{{10, 10}, {60, 12}, {50, 70}}};
    // The stream is a temporary, so it is closed and the file complete when the statement ends.
    std::ofstream(roiFile_, std::ios::binary) << FormatFociscopeRois(set, {W, H, {}});
  }
  void cleanup() { FinishTest(); }

  void stepsAreNamedAfterWhatTheyChange() {
    tTestWindow &w = Start();
    QVERIFY(!w.findChild<QAction *>("acUndo")->isEnabled());
    QAction *undo = w.findChild<QAction *>("acUndo");
    QAction *redo = w.findChild<QAction *>("acRedo");
    // A failed check inside a lambda returns from the lambda only; the test is still marked as
    // failed.
    auto expect = [&](const char *name) {
      QCOMPARE(undo->text(), QString("Undo ") + name);
      QVERIFY(undo->isEnabled());
    };
    // View position (20, 20) is image position (40, 40).
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, {20, 20});
    expect("Add ROI");
    Drag(w.Image1, {20, 20}, {40, 30});
    expect("Move ROI");
    // Three arrow presses on the same ROI are one step.
    const int steps = Stack(w).count();
    for (int k = 0; k < 3; ++k)
      Key(w, Qt::Key_Right);
    QCOMPARE(Stack(w).count(), steps + 1);
    expect("Move ROI");
    // The drag to view x 40 put the ROI at image x 80, and each arrow press moves it by 2 image
    // pixels: 80 + 3 * 2 = 86.
    QCOMPARE(w.Measure->Measurements()[0].X, 80 + 6);
    // A single undo takes back all three presses, since they were merged.
    Key(w, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(w.Measure->Measurements()[0].X, 80);
    QCOMPARE(redo->text(), QString("Redo Move ROI"));
    Key(w, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(w.Measure->Measurements()[0].X, 86);
    // Image x 86 is view x 43, so this hits the moved ROI and switches it off instead of adding
    // another.
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, {43, 30});
    expect("Disable ROI");
    QTest::mouseClick(w.Image1, Qt::RightButton, {}, {43, 30});
    expect("Delete ROI");
    DrawOutline(w, {{10, 10}, {50, 10}, {50, 50}, {10, 50}});
    expect("Add Cell Outline");
    Drag(w.Image1, {50, 50}, {60, 60});
    expect("Move Vertex");
    // (30, 10) is the middle of the top edge from (10, 10) to (50, 10); pressing there inserts a
    // vertex, which the same drag moves to (30, 5).
    Drag(w.Image1, {30, 10}, {30, 5});
    expect("Insert Vertex");
    // Ctrl-click on a vertex removes it, here the one just inserted.
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ControlModifier, {30, 5});
    expect("Delete Vertex");
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, {10, 10});
    expect("Disable Cell");
    w.acSelectBackground->trigger();
    Drag(w.Image1, {70, 60}, {80, 70});
    expect("Set Background Area");
    ui_.FileNames = {roiFile_};
    w.acOpenROIs->trigger();
    expect("Open ROIs");
    ui_.Answers = {true};
    w.acClearROIs->trigger();
    expect("Clear all ROIs");
    // A selection alone is no step.
    const int count = Stack(w).count();
    QTest::mouseClick(w.Image1, Qt::LeftButton, {}, {90, 70});
    QCOMPARE(Stack(w).count(), count);

    // Loading an image starts a new history.
    ui_.FileNames = {files_->Write16("b.tif", W, H, 50, 1)};
    w.acLoadBlue->trigger();
    QCOMPARE(Stack(w).count(), 0);
    QVERIFY(!undo->isEnabled());
    // With nothing to undo, the action goes back to its bare name.
    QCOMPARE(undo->text(), QString("Undo"));
    // So does closing them.
    QTest::mouseClick(w.Image1, Qt::LeftButton, Qt::ShiftModifier, {20, 20});
    QCOMPARE(Stack(w).count(), 1);
    // Closing asks for confirmation, so a Yes has to be ready.
    ui_.Answers = {true};
    w.acCloseFile->trigger();
    QCOMPARE(Stack(w).count(), 0);
  }

  void randomEditsAreUndoneAndRedoneExactly_data() {
    QTest::addColumn<unsigned>("seed");
    // Each seed is a row of its own, so a failure names the sequence to repeat.
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u})
      QTest::newRow(qPrintable(QString("seed %1").arg(seed))) << seed;
  }
  void randomEditsAreUndoneAndRedoneExactly() {
    QFETCH(unsigned, seed);
    tTestWindow &w = Start();
    std::mt19937 random(seed);
    QUndoStack &stack = Stack(w);
    // What the user sees before and after each step; unknown for a step
    // that one edit made along with another.
    std::vector<std::optional<tSeen>> before, after;
    tSeen last = Seen(w);
    for (int edit = 0; edit < 40; ++edit) {
      // Taken before the edit, so the number of steps it made can be read from the stack
      // afterwards.
      const int index = stack.index();
      const int kind = RandomEdit(w, random);
      // Each edit has to be finished, with no outline or step left open, before a snapshot means
      // anything.
      QVERIFY(!w.Pointer->Drawing());
      QVERIFY2(!w.Form().History().StepUnderWay(), qPrintable(QString("edit kind %1").arg(kind)));
      QVERIFY2(ui_.Errors.empty(), ui_.Errors.empty() ? "" : ui_.Errors.front().c_str());
      const tSeen now = Seen(w);
      const int steps = stack.index();
      // Nothing has been undone yet, so the position must be at the top of the stack.
      QCOMPARE(stack.count(), steps);
      before.resize(static_cast<std::size_t>(steps));
      after.resize(static_cast<std::size_t>(steps));
      // One new step: step number index leads from the last snapshot to this one.
      if (steps == index + 1) {
        before[static_cast<std::size_t>(index)] = last;
        after[static_cast<std::size_t>(index)] = now;
      } else if (steps > index + 1) {
        // Several steps from one edit: only the state after the last is known. What lay between
        // was never seen and stays empty, so it is not compared.
        after[static_cast<std::size_t>(steps) - 1] = now;
      } else if (steps == index && steps > 0 && !(now == last) && now.Rois.SameRois(last.Rois) == false) {
        // Arrow moves merged into the last step.
        after[static_cast<std::size_t>(steps) - 1] = now;
      }
      last = now;
    }
    // Edits may do nothing or merge, so this makes sure that enough steps came together for the
    // walk back to prove something.
    QVERIFY(stack.count() >= 15);
    // The stack position counts the steps in force, so undoing from position index takes back step
    // index - 1 and must show the state before it.
    for (int index = stack.index(); index > 0; --index) {
      Key(w, Qt::Key_Z, Qt::ControlModifier);
      QCOMPARE(stack.index(), index - 1);
      if (const std::optional<tSeen> &expected = before[static_cast<std::size_t>(index) - 1])
        QVERIFY2(Seen(w) == *expected, qPrintable(QString("undo %1 (%2): ").arg(index - 1).arg(stack.text(index - 1)) +
                                                  Difference(Seen(w), *expected)));
    }
    // Back at the start, byte for byte.
    QCOMPARE(Seen(w).RoiFile, before.front()->RoiFile);
    QVERIFY(!w.findChild<QAction *>("acUndo")->isEnabled());
    for (int index = 0; index < static_cast<int>(after.size()); ++index) {
      // Takes turns between Ctrl+Shift+Z and Ctrl+Y, so both redo shortcuts are covered.
      Key(w, index % 2 ? Qt::Key_Y : Qt::Key_Z,
          index % 2 ? Qt::ControlModifier : Qt::ControlModifier | Qt::ShiftModifier);
      QCOMPARE(stack.index(), index + 1);
      if (const std::optional<tSeen> &expected = after[static_cast<std::size_t>(index)])
        QVERIFY2(Seen(w) == *expected, qPrintable(QString("redo %1 (%2): ").arg(index).arg(stack.text(index)) +
                                                  Difference(Seen(w), *expected)));
    }
    // The final edits may have changed only the selection, which redo does not bring back; the
    // same ROIs are then enough.
    QVERIFY(Seen(w) == last || Seen(w).Rois.SameRois(last.Rois));
  }
};

FOCISCOPE_QTEST_MAIN(TestUndoWindow)
#include "tst_undowindow.moc"
