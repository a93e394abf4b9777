/*
 * Sends Qt drag events to widgets and checks which file names come out of a tSimpleDropFile, and
 * how the message proxies beneath it are made, replaced and removed. An event meets the proxy's
 * handlers first; one that returns true ends its journey, otherwise the widget itself receives it
 * and RecordingWidget notes it. The proxy manager is shared by the whole run, so a test must leave
 * no proxy behind once its widgets are gone. Most tests create the drop target with new and leave
 * its deletion to the parent widget.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QDropEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QPointer>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include "ShellLinkFixture.h"
#include "OffscreenMain.h"
#include "qvMessages.h"

using fociscope::test::MakeShellLink;
using fociscope::test::ShellLinkParts;
using fociscope::test::WriteBytes;
using fociscope::test::WriteText;

namespace {

/// Records the drag events that reach the widget itself, past any proxy.
class RecordingWidget : public QWidget {
public:
  std::vector<QEvent::Type> Seen;

protected:
  // The type is noted before the base class runs, so an event is listed whether or not the widget
  // then accepts it.
  bool event(QEvent *e) override {
    if (MessageOfEvent(e->type()) == MsgDropFiles)
      Seen.push_back(e->type());
    return QWidget::event(e);
  }
};

// Action is copied from the drop event even when the drop was refused, so it means something only
// together with DropAccepted.
struct DragOutcome {
  bool EnterAccepted = false;
  bool DropAccepted = false;
  Qt::DropAction Action = Qt::IgnoreAction;
};

// What a window system's drag delivers: enter, then the drop, with the urls in
// the drag's order.
DragOutcome Drag(QWidget &target, const QList<QUrl> &urls,
                 Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction) {
  // The events keep only a pointer to the data, so it has to outlive both of them.
  QMimeData data;
  data.setUrls(urls);
  QDragEnterEvent enter(QPoint(5, 5), actions, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&target, &enter);
  // Sent even if the enter was refused. Qt then has no target to pass it to, and it comes back not
  // accepted.
  QDropEvent drop(QPointF(5, 5), actions, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&target, &drop);
  return {enter.isAccepted(), drop.isAccepted(), drop.dropAction()};
}

QList<QUrl> Files(const std::vector<std::string> &paths) {
  QList<QUrl> urls;
  for (const std::string &p : paths)
    urls << QUrl::fromLocalFile(QString::fromStdString(p));
  return urls;
}

// A handler that takes the events it handles, so that Qt follows a taken
// drag enter with the drop.
tMessageHandler Counting(int &count, bool handled) {
  // The count goes up once per event, not per drag: a full drag gives 2 when handled is true
  // (enter and drop) and 1 when it is false, because no drop follows. The count is held by
  // reference and must outlive the handler's last call.
  return [&count, handled](tMessage &message) {
    ++count;
    if (handled)
      message.Event->accept();
    return handled;
  };
}

} // namespace

class TestMessages : public QObject {
  Q_OBJECT

private slots:
  // Qt Test calls this after each test function and each data row, when the test's local widgets
  // are already destroyed.
  void cleanup() { QCOMPARE(MessageProxyManager().Proxies().size(), std::size_t(0)); }

  void localFileNames_data() {
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QByteArrayList>("names");
    const auto u = [](const char *s) { return QUrl(QString::fromUtf8(s)); };
    QTest::newRow("order kept") << QList<QUrl>{u("file:///b/2.stk"), u("file:///a/1.tif")}
                                << QByteArrayList{"/b/2.stk", "/a/1.tif"};
    // Percent escapes are decoded to bytes: %20 becomes a space and %C3%A4 the two bytes c3 a4.
    QTest::newRow("escapes and UTF-8") << QList<QUrl>{u("file:///data/a%20b%C3%A4.tif")}
                                       << QByteArrayList{"/data/a b\xc3\xa4.tif"};
    // A folder named in Latin-1 on a UTF-8 system: the name's own bytes.
    QTest::newRow("bytes that are not UTF-8")
        << QList<QUrl>{QUrl::fromEncoded("file:///data/caf%E9/a.tif"), u("file:///data/%FF%FE.tif")}
        << QByteArrayList{"/data/caf\xe9/a.tif", "/data/\xff\xfe.tif"};
    QTest::newRow("localhost") << QList<QUrl>{u("file://localhost/x.tif")} << QByteArrayList{"/x.tif"};
    // Of the five urls only the third survives. The others fail on scheme, on a foreign host, on a
    // path that is not absolute, and on %00, since a file name cannot hold a NUL byte.
    QTest::newRow("other schemes and hosts left out")
        << QList<QUrl>{u("https://example.org/a.tif"), u("file://server/share/b.tif"), u("file:///c.tif"),
                       u("file:relative.tif"), u("file:///d%00e.tif")}
        << QByteArrayList{"/c.tif"};
    QTest::newRow("none") << QList<QUrl>{} << QByteArrayList{};
  }
  void localFileNames() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(QByteArrayList, names);
    QByteArrayList got;
    // Compared as bytes, not as QString, because names that are not valid UTF-8 would be altered
    // by a conversion.
    for (const std::string &n : tSimpleDropFile::LocalFileNames(urls))
      got << QByteArray::fromStdString(n);
    QCOMPARE(got, names);
  }

  void dropDeliversNamesInOrder() {
    RecordingWidget target;
    auto *drop = new tSimpleDropFile(&target);
    QCOMPARE(drop->parent(), &target);
    QVERIFY(drop->AcceptDrops() && drop->ResolveShortcuts && target.acceptDrops());
    std::vector<tFileNames> drops;
    drop->OnDrop = [&](const tFileNames &names) { drops.push_back(names); };

    const DragOutcome outcome = Drag(target, Files({"/img/a.tif", "/img/b.stk", "/img/c d.TIF"}));
    QVERIFY(outcome.EnterAccepted && outcome.DropAccepted);
    // Copy, move and link were all on offer; copy is the one taken.
    QCOMPARE(outcome.Action, Qt::CopyAction);
    QCOMPARE(drops.size(), std::size_t(1));
    QCOMPARE(drops[0], (tFileNames{"/img/a.tif", "/img/b.stk", "/img/c d.TIF"}));
    QVERIFY(target.Seen.empty());

    // Names are delivered whole, however long.
    const std::string longName = "/" + std::string(300, 'x') + ".tif";
    // The name is 1 + 300 + 4 = 305 bytes long. No such file exists, which does not hinder
    // delivery.
    Drag(target, Files({longName}));
    QCOMPARE(drops.back(), tFileNames{longName});
  }

  void dropOnAMainWindowThroughItsWindow() {
    // The way the main window uses it: drags come to the native window and Qt
    // routes them from the widget under the pointer up to the window.
    QMainWindow window;
    window.setCentralWidget(new QLabel("image"));
    window.resize(200, 150);
    auto *drop = new tSimpleDropFile(&window);
    tFileNames got;
    drop->OnDrop = [&](const tFileNames &names) { got = names; };
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // A widget has no window handle until its native window has been created, hence the show and
    // wait before this.
    QWindow *native = window.windowHandle();
    QVERIFY(native);

    QMimeData data;
    data.setUrls(Files({"/img/g.tif", "/img/r.tif"}));
    // A child's geometry is in its parent's coordinates, here the window's, which is what events
    // sent to the native window use. The label at that point does not accept drops, so the search
    // moves up to the main window.
    const QPoint inside = window.centralWidget()->geometry().center();
    // The last argument turns this move event into a drag enter.
    QDragMoveEvent enter(inside, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier,
                         QEvent::DragEnter);
    QCoreApplication::sendEvent(native, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent dropped(QPointF(inside), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(native, &dropped);
    QVERIFY(dropped.isAccepted());
    QCOMPARE(dropped.dropAction(), Qt::CopyAction);
    QCOMPARE(got, (tFileNames{"/img/g.tif", "/img/r.tif"}));
  }

  void dropRefusedWhileAcceptDropsOff() {
    RecordingWidget target;
    auto *drop = new tSimpleDropFile(&target);
    int drops = 0;
    drop->OnDrop = [&](const tFileNames &) { ++drops; };

    // This also clears the widget's own acceptDrops, so Qt does not even offer it the enter.
    drop->SetAcceptDrops(false);
    QVERIFY(!target.acceptDrops());
    DragOutcome outcome = Drag(target, Files({"/a.tif"}));
    QVERIFY(!outcome.EnterAccepted && !outcome.DropAccepted);
    QCOMPARE(drops, 0);

    // A drag that entered before a load began: its drop is passed on to the
    // widget unhandled.
    QMimeData data;
    data.setUrls(Files({"/a.tif"}));
    drop->SetAcceptDrops(true);
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    QVERIFY(enter.isAccepted());
    drop->SetAcceptDrops(false);
    QDropEvent late(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Qt remembers the widget that took the enter and still delivers the drop to it, although
    // acceptDrops is off by now.
    QCoreApplication::sendEvent(&target, &late);
    QVERIFY(!late.isAccepted());
    QCOMPARE(drops, 0);
    // Only the late drop is listed: the first drag never reached the widget, and the accepted
    // enter was stopped by the proxy.
    QCOMPARE(target.Seen, std::vector<QEvent::Type>{QEvent::Drop});

    drop->SetAcceptDrops(true);
    QVERIFY(target.acceptDrops());
    outcome = Drag(target, Files({"/a.tif"}));
    QVERIFY(outcome.EnterAccepted && outcome.DropAccepted);
    QCOMPARE(drops, 1);
  }

  void dropsNotTaken() {
    RecordingWidget target;
    auto *drop = new tSimpleDropFile(&target);
    int drops = 0;

    QVERIFY(!Drag(target, Files({"/a.tif"})).EnterAccepted); // no OnDrop yet
    drop->OnDrop = [&](const tFileNames &) { ++drops; };
    QVERIFY(!Drag(target, {QUrl("https://example.org/a.tif")}).EnterAccepted);
    // A source that offers only to move would delete the files after the drop.
    QVERIFY(!Drag(target, Files({"/a.tif"}), Qt::MoveAction).DropAccepted);
    QCOMPARE(drops, 0);
    // With copy not on offer, link is taken rather than move, so the source keeps its files.
    const DragOutcome linked = Drag(target, Files({"/a.tif"}), Qt::MoveAction | Qt::LinkAction);
    QVERIFY(linked.DropAccepted);
    QCOMPARE(linked.Action, Qt::LinkAction);
    QCOMPARE(drops, 1);
  }

  void shortcutsResolvedOnDrop() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string root = dir.path().toStdString();
    const std::string image = root + "/c.tif";
    const std::string wideImage = root + "/\u00e4.tif";
    // The targets must exist on disk: a shortcut to a missing file is not resolved, as gone.lnk
    // shows below.
    WriteText(image, "II*");
    WriteText(wideImage, "II*");
    ShellLinkParts local;
    local.Base = image;
    // The upper-case extension checks that shortcuts are recognised whatever the case of their
    // suffix.
    WriteBytes(root + "/photo.LNK", MakeShellLink(local));
    ShellLinkParts wide;
    // The plain base path is useless here, so the right name can come only from the Unicode base
    // and suffix joined together.
    wide.Base = "?";
    wide.Unicode = true;
    wide.UnicodeBase = QString::fromStdString(root + "/").toStdU16String();
    wide.UnicodeSuffix = u"\u00e4.tif";
    WriteBytes(root + "/wide.lnk", MakeShellLink(wide));
    ShellLinkParts gone;
    gone.Base = root + "/gone.tif";
    WriteBytes(root + "/gone.lnk", MakeShellLink(gone));
    std::vector<std::uint8_t> truncated = MakeShellLink(local);
    // Cut short, the link cannot be resolved and its own name must be delivered.
    truncated.resize(90);
    WriteBytes(root + "/truncated.lnk", truncated);
    WriteText(root + "/link.desktop", "[Desktop Entry]\nType=Link\nURL=file://" + image + "\n");

    RecordingWidget target;
    auto *drop = new tSimpleDropFile(&target);
    tFileNames got;
    drop->OnDrop = [&](const tFileNames &names) { got = names; };
    const tFileNames dropped{root + "/photo.LNK",     root + "/wide.lnk",    root + "/gone.lnk", image,
                             root + "/truncated.lnk", root + "/link.desktop"};
    Drag(target, Files(dropped));
    // One name out for each name in, in order. The photo, wide and desktop links become their
    // targets, the gone and truncated ones stay as dropped, and the image occurs three times
    // because duplicates are kept.
    QCOMPARE(got, (tFileNames{image, wideImage, root + "/gone.lnk", image, root + "/truncated.lnk", image}));

    // The flag is read at each drop, so changing it affects a drop target already in use.
    drop->ResolveShortcuts = false;
    Drag(target, Files(dropped));
    QCOMPARE(got, dropped);
  }

  void handlerReplacementAndProxyRemoval() {
    RecordingWidget target;
    target.setAcceptDrops(true); // else Qt delivers no drag events at all
    tMessageProxyManager &manager = MessageProxyManager();
    int first = 0, second = 0, other = 0;

    manager.SetMessageHandler(&target, MsgDropFiles, Counting(first, true));
    // QPointer turns null when the proxy is deleted, which is how its removal is seen further
    // down.
    QPointer<tListMessageProxy> proxy = manager.ProxyOf(&target);
    QVERIFY(proxy);
    QCOMPARE(proxy->parent(), &target);
    QCOMPARE(proxy->Manager(), &manager);
    Drag(target, Files({"/a.tif"}));
    QCOMPARE(first, 2);
    QVERIFY(target.Seen.empty());

    manager.SetMessageHandler(&target, MsgDropFiles, Counting(second, true));
    // A second handler for the same message replaces the first: same proxy, still one record, and
    // the first count stays at 2.
    QCOMPARE(manager.ProxyOf(&target), proxy.data());
    QCOMPARE(proxy->Records().size(), std::size_t(1));
    Drag(target, Files({"/a.tif"}));
    QCOMPARE(first, 2);
    QCOMPARE(second, 2);

    // A second message keeps the proxy alive when the first goes.
    manager.SetMessageHandler(&target, QtEventMessageBase + QEvent::WindowTitleChange, Counting(other, false));
    // A null handler removes the record for that message; the proxy goes only with its last
    // record.
    manager.SetMessageHandler(&target, MsgDropFiles, nullptr);
    QVERIFY(proxy);
    target.setWindowTitle("Fociscope");
    QVERIFY(other > 0);
    Drag(target, Files({"/a.tif"}));
    QCOMPARE(second, 2);
    // Without a handler the enter reaches the widget, which does not accept it, so no drop
    // follows.
    QCOMPARE(target.Seen, std::vector<QEvent::Type>{QEvent::DragEnter});

    manager.SetMessageHandler(&target, QtEventMessageBase + QEvent::WindowTitleChange, nullptr);
    QVERIFY(!proxy);
    QVERIFY(!manager.ProxyOf(&target));
    // Removing what is not there changes nothing.
    manager.SetMessageHandler(&target, MsgDropFiles, nullptr);
    // A null control is passed over without an error, unlike an object that is not a widget, which
    // throws.
    manager.SetMessageHandler(nullptr, MsgDropFiles, Counting(first, true));
    QVERIFY(!manager.ProxyOf(&target));
  }

  void unhandledMessagesReachOnMessageThenTheTarget() {
    RecordingWidget target;
    target.setAcceptDrops(true);
    tMessageProxyManager &manager = MessageProxyManager();
    int listed = 0, general = 0;
    manager.SetMessageHandler(&target, MsgDropFiles, Counting(listed, false));
    tListMessageProxy *proxy = manager.ProxyOf(&target);
    proxy->OnMessage = [&](tMessage &m) {
      general += m.Msg == MsgDropFiles;
      // Returning false lets the event go on to the widget, so the target lists it as well.
      return false;
    };
    // Nobody takes the enter, so Qt sends no drop.
    Drag(target, Files({"/a.tif"}));
    QCOMPARE(listed, 1);
    QCOMPARE(general, 1);
    QCOMPARE(target.Seen, std::vector<QEvent::Type>{QEvent::DragEnter});

    // With both flags off, neither the listed handler nor OnMessage is called, and both counts
    // stay at 1.
    proxy->ListActive = false;
    proxy->Active = false;
    Drag(target, Files({"/a.tif"}));
    QCOMPARE(listed, 1);
    QCOMPARE(general, 1);

    // OnMessage alone keeps the proxy.
    manager.SetMessageHandler(&target, MsgDropFiles, nullptr);
    QCOMPARE(manager.ProxyOf(&target), proxy);
    // Removing the last handler did not end this proxy, so it is deleted by hand.
    delete proxy;
  }

  void proxyGoesWithItsControl() {
    auto target = std::make_unique<QWidget>();
    auto *drop = new tSimpleDropFile(target.get());
    QPointer<tSimpleDropFile> dropGuard(drop);
    QPointer<tListMessageProxy> proxy = MessageProxyManager().ProxyOf(target.get());
    QVERIFY(proxy);
    // The proxy and the drop target are children of the widget and are deleted with it.
    target.reset();
    QVERIFY(!proxy && !dropGuard);
  }

  void destroyedDropTargetLeavesNothingBehind() {
    RecordingWidget target;
    int other = 0;
    MessageProxyManager().SetMessageHandler(&target, QtEventMessageBase + QEvent::WindowTitleChange,
                                            Counting(other, false));
    tListMessageProxy *proxy = MessageProxyManager().ProxyOf(&target);
    auto *drop = new tSimpleDropFile(&target);
    // Two records, the title change and the drop, plus the one notification the drop target adds
    // for itself.
    QCOMPARE(proxy->Records().size(), std::size_t(2));
    QCOMPARE(proxy->RecreateNotificationCount(), std::size_t(1));
    delete drop;
    QCOMPARE(proxy->Records().size(), std::size_t(1));
    // Its notification would otherwise run on a destroyed object when the
    // window is next re-created.
    QCOMPARE(proxy->RecreateNotificationCount(), std::size_t(0));
    // Asking for the id creates the native window, which would run a notification that had been
    // left behind.
    target.winId();
    MessageProxyManager().SetMessageHandler(&target, QtEventMessageBase + QEvent::WindowTitleChange, nullptr);
  }

  void nonWidgetsRefused() {
    QObject data;
    data.setObjectName("ChannelData");
    try {
      tSimpleDropFile drop(&data);
      QFAIL("no error");
    } catch (const EMessages &e) {
      QCOMPARE(QString(e.what()), QString("ChannelData is not tWinControl."));
    }
    try {
      tSimpleDropFile drop(nullptr);
      QFAIL("no error");
    } catch (const EMessages &e) {
      // A null parent has no name to report, so the message starts with the space that would
      // follow it.
      QCOMPARE(QString(e.what()), QString(" is not tWinControl."));
    }
    int count = 0;
    QVERIFY_THROWS_EXCEPTION(EMessages,
                             MessageProxyManager().SetMessageHandler(&data, MsgDropFiles, Counting(count, true)));
    QVERIFY_THROWS_EXCEPTION(EMessages, tMessageProxy proxy(&data));
    // The refused calls must not leave a half-made proxy as a child of the object.
    QVERIFY(data.children().isEmpty());
  }

  void recreatedWindowRunsNotifications() {
    QWidget target;
    auto *drop = new tSimpleDropFile(&target);
    tListMessageProxy *proxy = MessageProxyManager().ProxyOf(&target);
    std::vector<QWidget *> senders;
    // Only the address matters: it identifies the owner of a notification.
    const int key = 0;
    proxy->AddRecreateNotification(&key, [&](QWidget *sender) { senders.push_back(sender); });
    // A key already listed is not added again, so this callback never runs. The count of 2 is the
    // drop target's own notification plus the first one for this key.
    proxy->AddRecreateNotification(&key, [&](QWidget *) { QFAIL("listed twice"); });
    QCOMPARE(proxy->RecreateNotificationCount(), std::size_t(2));

    target.winId();
    QCOMPARE(senders, std::vector<QWidget *>{&target});
    // Changing a top-level window's kind makes Qt create its window anew.
    drop->SetAcceptDrops(false);
    target.setAttribute(Qt::WA_AcceptDrops, true); // as a new window would come up
    target.setWindowFlags(Qt::Tool);
    target.winId();
    QCOMPARE(senders.size(), std::size_t(2));
    // The drop target's notification has put its own setting, off, back on the new window, over
    // the attribute set above.
    QVERIFY(!target.acceptDrops());

    proxy->RemoveRecreateNotification(&key);
    QCOMPARE(proxy->RecreateNotificationCount(), std::size_t(1));
  }

  void handlerErrorsStayInsideTheEvent() {
    RecordingWidget target;
    auto *drop = new tSimpleDropFile(&target);
    drop->OnDrop = [](const tFileNames &) {
      throw EError("All channels are in use. Please use menu to load channel.");
    };
    QStringList reported;
    MessageProxyManager().OnHandlerError = [&](const std::exception &e) { reported << e.what(); };
    const DragOutcome outcome = Drag(target, Files({"/a.tif"}));
    // The manager outlives this test and the callback refers to a local list, so it is cleared
    // before the checks, which return early on failure.
    MessageProxyManager().OnHandlerError = nullptr;
    // The drop still counts as accepted although OnDrop threw.
    QVERIFY(outcome.DropAccepted);
    QCOMPARE(reported, QStringList{"All channels are in use. Please use menu to load channel."});
  }

  void handlerMayRemoveItself() {
    RecordingWidget target;
    auto *drop = new tSimpleDropFile(&target);
    QPointer<tSimpleDropFile> guard(drop);
    int drops = 0;
    drop->OnDrop = [&](const tFileNames &) {
      ++drops;
      // This destroys the function being run along with its captures, so nothing may use them
      // afterwards; the count is raised first for that reason. The proxy must cope with its record
      // vanishing during the call.
      delete drop;
    };
    QVERIFY(Drag(target, Files({"/a.tif"})).DropAccepted);
    QCOMPARE(drops, 1);
    QVERIFY(!guard && !MessageProxyManager().ProxyOf(&target));
  }
};

// A class with Q_OBJECT in a .cpp file needs its generated moc file included after the class
// definition.
FOCISCOPE_QTEST_MAIN(TestMessages)
#include "tst_messages.moc"
