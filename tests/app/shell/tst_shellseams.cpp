/*
 * Tests the boundary between the shell and Qt: filter and number texts, error reporting, real
 * dialogs, the clipboard and the toolbar pictures. Tests of failures and scripted questions use a
 * user interface that records what it is told. The dialog tests run the real one, where a
 * tNextDialog prepared beforehand acts on the dialog while the modal call is still waiting.
 * Results leave those callbacks through captured locals and are compared once the call has
 * returned. The program has its own main because the error test needs the application object to be
 * a tFociscopeApplication.
 */
#include <functional>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

#include <cstdio>
#include <optional>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "FociscopeApplication.h"
#include "Pictures.h"
#include "ShellText.h"
#include "ScriptedUserInterface.h"
#include "FileDialog.h"
#include "NextDialog.h"
#include "UserInterface.h"
#include "qvActions.h"

namespace {

/// Throws from its event handler, as a failing command would.
class tThrowingWidget : public QWidget {
protected:
  // Only QEvent::User throws; other events keep QWidget's behaviour, so the widget can be created
  // and destroyed normally.
  bool event(QEvent *Event) override {
    if (Event->type() == QEvent::User)
      throw EError("Failed to open file.");
    return QWidget::event(Event);
  }
};

} // namespace

class TestShellSeams : public QObject {
  Q_OBJECT

private slots:
  void qtFilter() {
    // Label and patterns alternate between bars. The patterns replace the bracketed part of the
    // label, semicolons become blanks, and "*.*" becomes "*", which also matches names without a
    // dot.
    QCOMPARE(QtFileFilter("TIFF files (*.tif; *.tiff; *.stk)|*.tif; *.tiff; *.stk|All files (*.*)|*.*"),
             QString("TIFF files (*.tif *.tiff *.stk);;All files (*)"));
    // A label without brackets gets them appended.
    QCOMPARE(QtFileFilter("Text|*.txt"), QString("Text (*.txt)"));
  }

  // The suffix letters count only in the order p, x: "25px", "25p" and "25x" all give 25, while
  // "25xp" is ignored.
  void roiSizeText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value"); // -1: ignored
    QTest::newRow("25px") << "25px" << 25;
    QTest::newRow("25 px") << "25 px" << 25;
    QTest::newRow("blanks and tabs") << " \t25 \r\n" << 25;
    QTest::newRow("25p") << "25p" << 25;
    QTest::newRow("25x: only the x goes") << "25x" << 25;
    QTest::newRow("x before p") << "25xp" << -1;
    QTest::newRow("upper case") << "25 PX" << -1;
    QTest::newRow("letters") << "abc" << -1;
    QTest::newRow("only px") << "px" << -1;
    QTest::newRow("blank") << "   " << -1;
    // A negative number is parsed, not ignored. The row uses -3 because -1 is the mark for "no
    // value" and could not be told from it.
    QTest::newRow("sign") << "-3" << -3;
    QTest::newRow("too large for an integer") << "99999999999" << -1;
    QTest::newRow("decimal") << "2.5" << -1;
    QTest::newRow("hex") << "$1F" << -1;
  }
  void roiSizeText() {
    QFETCH(QString, text);
    QFETCH(int, value);
    // value_or folds the empty result into -1, so one integer column serves both outcomes.
    const std::optional<int> parsed = ParseRoiSizeText(text.toStdString());
    QCOMPARE(parsed.value_or(-1), value);
    QCOMPARE(RoiSizeText(25), std::string("25 px"));
  }

  void errorsNeverCrossTheEventLoop() {
    tScriptedUserInterface ui;
    // The cast holds because main creates this very type as the application object.
    auto *app = static_cast<tFociscopeApplication *>(QCoreApplication::instance());
    app->SetErrorDisplay(&ui);
    tThrowingWidget widget;
    QEvent command(QEvent::User);
    // sendEvent delivers through the application's notify, so the throw from the handler has to
    // end there. False means that the event was not handled.
    QVERIFY(!QApplication::sendEvent(&widget, &command));
    // The application holds a plain pointer to ui, which dies with this function, so it is
    // detached first.
    app->SetErrorDisplay(nullptr);
    QCOMPARE(ui.Errors, std::vector<std::string>({"Failed to open file."}));
  }

  void commandsShowTheirFailure() {
    tScriptedUserInterface ui;
    int reached = 0;
    // The first command throws after counting, the second runs normally: a count of 2 shows that a
    // failure does not keep later commands from running, and one entry in Errors that success
    // reports nothing.
    RunCommand(ui, [&] {
      ++reached;
      throw std::runtime_error("Too many particles.");
    });
    RunCommand(ui, [&] { ++reached; });
    QCOMPARE(reached, 2);
    QCOMPARE(ui.Errors, std::vector<std::string>({"Too many particles."}));
  }

  void scriptedQuestionsNeverBlock() {
    tScriptedUserInterface ui;
    // One answer for two questions: the first takes it, the second finds none left.
    ui.Answers = {true};
    QVERIFY(ui.AskWarningYesNo("first"));
    QVERIFY(!ui.AskWarningYesNo("second")); // nobody prepared an answer: No
    QCOMPARE(ui.Unexpected, std::vector<std::string>({"second"}));
    // No file name was prepared either, so this counts as a cancelled dialog.
    QVERIFY(!ui.OpenFileName("f", "tif"));
  }

  void realWarningBoxAnswered_data() {
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("answer");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("No") << int(QMessageBox::No) << false;
  }
  void realWarningBoxAnswered() {
    QFETCH(int, button);
    QFETCH(bool, answer);
    tQtUserInterface ui;
    QString shown;
    // The callback has to be in place before the question is asked, because AskWarningYesNo
    // returns only after the box has been closed.
    tNextDialog next([&](QWidget *dialog) {
      auto *box = qobject_cast<QMessageBox *>(dialog);
      QVERIFY(box);
      shown = box->text();
      QCOMPARE(box->icon(), QMessageBox::Warning);
      box->button(static_cast<QMessageBox::StandardButton>(button))->click();
    });
    QCOMPARE(ui.AskWarningYesNo("Close?"), answer);
    QVERIFY(next.Answered());
    QCOMPARE(shown, QString("Close?"));
  }

  void realOpenDialog() {
    tQtUserInterface ui;
    QStringList filters;
    QString suffix;
    // Filters and suffix are copied out while the dialog is open; rejecting it then makes
    // OpenFileName return no name.
    tNextDialog next([&](QWidget *dialog) {
      auto *files = qobject_cast<tFileDialog *>(dialog);
      QVERIFY(files);
      filters = files->NameFilters();
      suffix = files->DefaultSuffix;
      files->reject();
    });
    QVERIFY(!ui.OpenFileName("TIFF files (*.tif; *.tiff; *.stk)|*.tif; *.tiff; *.stk|All files (*.*)|*.*", "tif"));
    QVERIFY(next.Answered());
    QCOMPARE(filters, QStringList({"TIFF files (*.tif *.tiff *.stk)", "All files (*)"}));
    QCOMPARE(suffix, QString("tif"));
  }

  void fileDialogListsFoldersNamedInAnyEncoding() {
    // A folder named in Latin-1 on a UTF-8 system, as copied from an old
    // disk: the user goes to its parent, opens it and chooses a file in it.
    QTemporaryDir dir;
    const std::string parent = QFile::encodeName(dir.path()).toStdString();
    // The byte 0xE9 is é in Latin-1 but not valid UTF-8 on its own. The path is therefore kept as
    // a byte string and given to mkdir directly, since a QString could not carry that byte
    // unchanged.
    const std::string latin = parent + "/caf\xe9";
    QVERIFY(mkdir(latin.c_str(), 0755) == 0);
    for (const char *name : {"/a.tif", "/notes.txt"})
      std::fclose(std::fopen((latin + name).c_str(), "w"));
    // QTemporaryDir cannot remove what Qt cannot list.
    struct tRemove {
      std::string folder;
      // The files go before the folder, as a folder must be empty to be removed. Being declared
      // after dir, this object is destroyed before it, also when a check returns early, so
      // QTemporaryDir finds its folder already cleared.
      ~tRemove() {
        for (const char *name : {"/a.tif", "/notes.txt"})
          std::remove((folder + name).c_str());
        std::remove(folder.c_str());
      }
    } remove{latin};
    tQtUserInterface ui;
    QStringList listed, inside;
    tNextDialog next([&](QWidget *widget) {
      auto *dialog = qobject_cast<tFileDialog *>(widget);
      QVERIFY(dialog);
      GoToFolder(*dialog, dir.path());
      listed = ListedNames(*dialog);
      // The new folder is the only entry in the parent, hence row 0.
      QListWidgetItem *folder = dialog->List()->item(0);
      QVERIFY(folder);
      const QRect at = dialog->List()->visualItemRect(folder);
      QTest::mouseClick(dialog->List()->viewport(), Qt::LeftButton, {}, at.center());
      QTest::mouseDClick(dialog->List()->viewport(), Qt::LeftButton, {}, at.center());
      inside = ListedNames(*dialog);
      // Opening the folder has filled the list anew, so the item is fetched again rather than
      // reusing the earlier pointer.
      QListWidgetItem *file = dialog->List()->item(0);
      QVERIFY(file);
      QTest::mouseClick(dialog->List()->viewport(), Qt::LeftButton, {}, dialog->List()->visualItemRect(file).center());
      QTest::keyClick(dialog->NameEdit(), Qt::Key_Return);
    });
    // The callback above runs inside this call, which returns once Return has accepted the chosen
    // file.
    const std::optional<std::string> chosen = ui.OpenFileName("TIFF files|*.tif|All files (*.*)|*.*", "tif");
    QVERIFY(next.Answered());
    // The list shows U+FFFD for the byte that cannot be decoded. That is for display only: the
    // path returned below still has the original byte.
    QCOMPARE(listed, QStringList({QString::fromUtf8("caf\uFFFD")}));
    // The TIFF filter shows the TIFF only.
    QCOMPARE(inside, QStringList({"a.tif"}));
    QVERIFY(chosen);
    QCOMPARE(*chosen, latin + "/a.tif");
  }

  void folderDialogChoosesFoldersNamedInAnyEncoding() {
    // "Export results..." into a folder named in Latin-1: highlighting it and
    // pressing Return chooses it; files are not listed.
    QTemporaryDir dir;
    const std::string parent = QFile::encodeName(dir.path()).toStdString();
    const std::string latin = parent + "/caf\xe9";
    QVERIFY(mkdir(latin.c_str(), 0755) == 0);
    // A file beside the folder, so that the list compared below would show it if files were not
    // left out.
    std::fclose(std::fopen((parent + "/a.tif").c_str(), "w"));
    struct tRemove {
      std::string folder;
      // Nothing is written into this folder, so a single remove is enough.
      ~tRemove() { std::remove(folder.c_str()); }
    } remove{latin};
    tQtUserInterface ui;
    QStringList listed;
    QString title;
    tNextDialog next([&](QWidget *widget) {
      auto *dialog = qobject_cast<tFileDialog *>(widget);
      QVERIFY(dialog);
      title = dialog->windowTitle();
      GoToFolder(*dialog, dir.path());
      listed = ListedNames(*dialog);
      QListWidgetItem *folder = dialog->List()->item(0);
      QVERIFY(folder);
      // A single click only highlights the folder; Return then chooses it instead of opening it.
      QTest::mouseClick(dialog->List()->viewport(), Qt::LeftButton, {},
                        dialog->List()->visualItemRect(folder).center());
      QTest::keyClick(dialog->NameEdit(), Qt::Key_Return);
    });
    const std::optional<std::string> chosen = ui.FolderName("Export results");
    QVERIFY(next.Answered());
    QCOMPARE(title, QString("Export results"));
    QCOMPARE(listed, QStringList({QString::fromUtf8("caf\uFFFD")}));
    QVERIFY(chosen);
    // The path is compared as bytes, with 0xE9 intact.
    QVERIFY2(*chosen == latin, chosen->c_str());
  }

  void fileDialogSavesOverAFileOnlyWhenTold() {
    QTemporaryDir dir;
    const std::string existing = QFile::encodeName(dir.filePath("cells.rois.txt")).toStdString();
    std::fclose(std::fopen(existing.c_str(), "w"));
    // The same existing file is offered twice, first refusing to replace it, then agreeing.
    for (const bool replace : {false, true}) {
      tQtUserInterface ui;
      QString asked;
      // The question comes from inside the dialog's own loop.
      QTimer question;
      // Return below does not come back until the question is answered, so a timer polls for the
      // box every 20 ms from within the nested event loop.
      question.setInterval(20);
      QObject::connect(&question, &QTimer::timeout, [&] {
        // Until the question appears the active modal widget is the file dialog; the cast then
        // gives null and the timer simply tries again.
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
          question.stop();
          asked = box->text();
          box->button(replace ? QMessageBox::Yes : QMessageBox::No)->click();
        }
      });
      tNextDialog next([&](QWidget *widget) {
        auto *dialog = qobject_cast<tFileDialog *>(widget);
        QVERIFY(dialog);
        GoToFolder(*dialog, dir.path());
        // One step down goes from the first filter to the second, which is the index 1 checked at
        // the end.
        QTest::keyClick(dialog->FilterBox(), Qt::Key_Down);
        QTest::keyClicks(dialog->NameEdit(), "cells.rois.txt");
        // Started just before Return, because the question comes up during that key press.
        question.start();
        QTest::keyClick(dialog->NameEdit(), Qt::Key_Return);
        // Told not to replace, the dialog stays for another name.
        if (dialog->isVisible())
          dialog->reject();
      });
      // Starts outside the valid range, so the 1 expected later must have been written by
      // SaveFileName.
      int filter = -1;
      const std::optional<std::string> chosen =
          ui.SaveFileName("Fociscope ROIs (*.rois.txt)|*.rois.txt|ImageJ ROIs (*.roi *.zip)|*.roi;*.zip", filter);
      QVERIFY(next.Answered());
      QVERIFY2(asked.contains("cells.rois.txt") && asked.contains("replace"), qPrintable(asked));
      QCOMPARE(chosen.has_value(), replace);
      if (replace) {
        // The typed name comes back unchanged: the ImageJ filter in force adds no suffix of its
        // own.
        QCOMPARE(*chosen, existing);
        QCOMPARE(filter, 1);
      }
    }
  }

  void clipboardRoundTrip() {
    tQtUserInterface ui;
    // Tabs and the CRLF must survive, as table texts rely on them for columns and rows.
    ui.SetClipboardText("x\ty\r\n1\t2");
    QCOMPARE(ui.ClipboardText(), std::string("x\ty\r\n1\t2"));
  }

  void picturesAreDrawnAndDistinct() {
    tImageList images(32, 32);
    FillPictures(images);
    QCOMPARE(images.Count(), PictureCount);
    std::vector<QImage> drawn;
    // Each picture is compared with those drawn before it, so the 18 listed here are distinct in
    // all 153 pairs.
    for (int index : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 16, 18, 21, 26}) {
      const QIcon icon = images.Icon(index);
      QVERIFY2(!icon.isNull(), qPrintable(QString::number(index)));
      // Sharp at 2x: the icon has a rendering of its own at 64 pixels.
      QVERIFY(icon.availableSizes().contains(QSize(64, 64)));
      const QImage image = icon.pixmap(QSize(32, 32)).toImage();
      for (const QImage &other : drawn)
        QVERIFY(image != other);
      drawn.push_back(image);
    }
    // The load and show pictures carry their channel's colour.
    auto dominant = [](const QImage &image) {
      // Sums how far each colour stands above the mean of the other two. A pixel (200, 80, 40)
      // adds 200 - 60 = 140 to red, 80 - 120 = -40 to green and 40 - 140 = -100 to blue.
      long r = 0, g = 0, b = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
          const QRgb pixel = image.pixel(x, y);
          // Greys have equal red and green and say nothing about the channel; mostly transparent
          // pixels hardly show.
          if (qAlpha(pixel) < 128 || qRed(pixel) == qGreen(pixel))
            continue;
          r += qRed(pixel) - (qGreen(pixel) + qBlue(pixel)) / 2;
          g += qGreen(pixel) - (qRed(pixel) + qBlue(pixel)) / 2;
          b += qBlue(pixel) - (qRed(pixel) + qGreen(pixel)) / 2;
        }
      return r > g && r > b ? 'R' : g > b ? 'G' : 'B';
    };
    // Pictures 3, 4 and 5 belong to channels 0, 1 and 2, whose order is green, red, blue.
    for (int channel = 0; channel < 3; ++channel)
      QCOMPARE(dominant(images.Icon(3 + channel).pixmap(QSize(32, 32)).toImage()), "GRB"[channel]);
  }
};

int main(int argc, char **argv) {
  // Qt reads the platform name while the application object is constructed, so it must be set
  // before that. With FOCISCOPE_REAL_DISPLAY set, the tests run on the actual screen.
  if (!std::getenv("FOCISCOPE_REAL_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  tFociscopeApplication app(argc, argv);
  // A fixed resolution keeps text sizes independent of the screen.
  app.setAttribute(Qt::AA_Use96Dpi, true);
  TestShellSeams test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_shellseams.moc"
