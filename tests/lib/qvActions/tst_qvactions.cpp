/*
 * Checks how a description, a flat list of actions, texts, numbers, handlers and menus, is turned
 * into menus and tool bars. The tests build from short lists, flatten the result to a line of text
 * with Outline or ButtonRow and compare that line, then look at single items for their binding,
 * picture, state or size. In such a list a number, a handler or a popup changes the entry made
 * just before it, so the order of entries is the main thing tested, including the error when there
 * is no such entry. The last tests click buttons and read painted pixels.
 */
#include "qvActions.h"

#include <memory>

#include <QActionGroup>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QSignalSpy>

#include "OffscreenMain.h"

namespace {

// "File[A,-,B] View[C]": one level of items, sub-menus in brackets.
QString Outline(const QWidget *level) {
  // Walks the actions and calls itself for each sub-menu, so nesting shows as brackets and an
  // empty sub-menu as "[]". A menu bar's own level is joined with spaces, other levels with
  // commas. Separators print as "-" whatever their text, which is why that text needs a check of
  // its own.
  QStringList parts;
  for (QAction *item : level->actions()) {
    QString text = item->isSeparator() ? QStringLiteral("-") : item->text();
    if (QMenu *children = item->menu())
      text += "[" + Outline(children) + "]";
    parts << text;
  }
  return parts.join(level->inherits("QMenuBar") ? " " : ",");
}

// The caption of the bound action is preferred to the button's own text, so a row shows which
// action each button carries. Check and drop-down buttons look like plain ones here; tests that
// care ask for Style().
QString ButtonRow(const tToolBar &bar) {
  QStringList parts;
  for (const auto &button : bar.Buttons()) {
    switch (button->Style()) {
    case TToolButtonStyle::tbsSeparator:
      parts << "-";
      break;
    case TToolButtonStyle::tbsDivider:
      parts << "|";
      break;
    default:
      parts << (button->defaultAction() ? button->defaultAction()->text() : button->text());
    }
  }
  return parts.join(",");
}

QIcon Swatch(QColor colour) {
  QPixmap pixmap(16, 16);
  pixmap.fill(colour);
  return QIcon(pixmap);
}

} // namespace

// Each test gets fresh actions, since tests make them checkable, disable them or give them
// pictures. owner_ is their parent and deletes them in cleanup, so a_, b_ and c_ are valid from
// init until then and must not be deleted by hand.
class TestActions : public QObject {
  Q_OBJECT

  std::unique_ptr<QWidget> owner_;
  QAction *a_ = nullptr;
  QAction *b_ = nullptr;
  QAction *c_ = nullptr;

  // The status tip is the text that menu items are expected to copy and buttons to show as their
  // tool tip; an empty one stands for an action with no hint.
  QAction *MakeAction(const char *caption, const char *hint) {
    auto *action = new QAction(caption, owner_.get());
    action->setStatusTip(hint);
    return action;
  }

private slots:
  void init() {
    owner_ = std::make_unique<QWidget>();
    a_ = MakeAction("Alpha", "Hint of alpha");
    b_ = MakeAction("Beta", "Hint of beta");
    c_ = MakeAction("Gamma", "");
  }
  void cleanup() { owner_.reset(); }

  void menuStructureFollowsTheDescription() {
    QMenuBar bar;
    // "<" opens a level under the entry before it and ">" closes it. At the top level "|" and "~"
    // are ordinary captions, although on a tool bar they make a divider and mark a button.
    const tDescription description{"File", "<", a_,     b_,  "-", ">", "View", "<",
                                   c_,     ">", "Edit", "<", ">", "|", "~",    "About"};
    BuildMainMenu(&bar, description);
    QCOMPARE(Outline(&bar), QString("File[Alpha,Beta,-] View[Gamma] Edit[] | ~ About"));
    QAction *file = bar.actions().at(0);
    QVERIFY(MenuItemAction(file) == nullptr);
    QAction *alpha = file->menu()->actions().at(0);
    QVERIFY(alpha != a_); // an item of its own, bound to the action
    QCOMPARE(MenuItemAction(alpha), a_);
    QVERIFY(file->menu()->actions().at(2)->isSeparator());
    // Some styles draw a separator's caption beside its line.
    QCOMPARE(file->menu()->actions().at(2)->text(), QString());
  }

  void topLevelCloseEndsTheWholeDescription() {
    QMenuBar bar;
    // With no level open, ">" ends the build at once without an error, so the entry after it is
    // not made.
    BuildMainMenu(&bar, {"File", ">", "Ignored"});
    QCOMPARE(Outline(&bar), QString("File"));
  }

  void menuItemsFollowTheirAction() {
    QMenuBar bar;
    a_->setCheckable(true);
    BuildMainMenu(&bar, {"File", "<", a_, ">"});
    QAction *item = bar.actions().at(0)->menu()->actions().at(0);
    QCOMPARE(item->statusTip(), QString("Hint of alpha"));
    a_->setChecked(true);
    a_->setEnabled(false);
    QVERIFY(item->isChecked());
    QVERIFY(!item->isEnabled());
    // Qt does not trigger a disabled action, so it is enabled again before the signal is counted.
    a_->setEnabled(true);
    QSignalSpy ran(a_, &QAction::triggered);
    item->trigger();
    QCOMPARE(ran.count(), 1);
    // Triggering flips a checkable action from checked to unchecked. Comparing the two states
    // catches an item that flips without its action, or the reverse.
    QCOMPARE(item->isChecked(), a_->isChecked());
  }

  void numbersAndHandlersAdjustThePreviousItemOnly() {
    QMenuBar bar;
    tImageList images(16, 16);
    images.Add(Swatch(Qt::red));
    images.Add(Swatch(Qt::green));
    SetMenuImages(&bar, &images);
    SetActionImageIndex(a_, 0, &images);
    int clicks = 0;
    // Both 1 and the handler belong to Alpha, the entry before them. The number overrides the
    // picture taken from the action, and the handler runs in place of the action, hence no
    // triggered signal. Beta, which comes after them, must have no handler.
    BuildMainMenu(&bar, {"File", "<", a_, 1, tClickHandler([&] { ++clicks; }), b_, ">"});
    QMenu *file = bar.actions().at(0)->menu();
    QAction *alphaItem = file->actions().at(0);
    QCOMPARE(ImageIndexOf(alphaItem), 1);
    QCOMPARE(ImageIndexOf(a_), 0); // the action keeps its own picture
    QSignalSpy ran(a_, &QAction::triggered);
    alphaItem->trigger();
    QCOMPARE(clicks, 1);
    QCOMPARE(ran.count(), 0);
    QVERIFY(!MenuItemClickHandler(file->actions().at(1)));
  }

  void popupMenuBecomesTheSubMenuOfThePreviousItem() {
    QMenuBar bar;
    QMenu popup;
    popup.addAction("Inside one");
    popup.addAction("Inside two");
    // The popup's own menu action takes the place of Alpha's item yet keeps its caption and
    // binding, so the menu still has two entries, not three.
    BuildMainMenu(&bar, {"File", "<", a_, &popup, b_, ">"});
    QMenu *file = bar.actions().at(0)->menu();
    QCOMPARE(Outline(file), QString("Alpha[Inside one,Inside two],Beta"));
    QAction *entry = file->actions().at(0);
    QCOMPARE(entry, popup.menuAction());
    QCOMPARE(MenuItemAction(entry), a_);
  }

  void menuErrors_data() {
    // kind is the position in the descriptions list of menuErrors, so rows and list must be
    // changed together and in the same order. built is the outline left after the error.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("built");
    QTest::newRow("opens first") << 0 << "";
    QTest::newRow("number first") << 1 << "";
    QTest::newRow("handler first") << 2 << "";
    QTest::newRow("popup first") << 3 << "";
    QTest::newRow("sub-menu under a separator") << 4 << "File,-";
    QTest::newRow("foreign object") << 5 << "File";
    QTest::newRow("number after a level opens") << 6 << "File[]";
  }
  void menuErrors() {
    QFETCH(int, kind);
    QFETCH(QString, built);
    QMenu popup;
    QObject foreign;
    // The last list shows that opening a level clears the previous entry: 7 comes right after "<"
    // and must fail instead of reaching back to File, whose empty sub-menu remains.
    const std::vector<tDescription> descriptions{
        {"<", "File"},
        {3, "File"},
        {tClickHandler([] {}), "File"},
        {&popup, "File"},
        {"File", "-", "<", ">"},
        {"File", &foreign, "Edit"},
        {"File", "<", 7, ">"},
    };
    QMenu menu;
    try {
      BuildMenuItems(&menu, descriptions[static_cast<std::size_t>(kind)]);
      QFAIL("no error");
    } catch (const EActions &e) {
      QCOMPARE(QString(e.what()), QString("Menu item/ToolButton must be created before making any changes."));
    }
    // Whatever was made before the bad entry stays.
    QCOMPARE(Outline(&menu), built);
  }

  void otherKindsAreSkipped() {
    QMenu menu;
    BuildMenuItems(&menu, {std::monostate{}, "File", std::monostate{}, '-', '|'});
    QCOMPARE(Outline(&menu), QString("File,-,|"));
  }

  void toolBarPlacesButtonsLeftToRight() {
    tToolBar bar;
    const QAction *d = MakeAction("Delta", "");
    const QAction *e = MakeAction("Epsilon", "");
    // An action may be named twice: a_ gets a button at each end. The casts are there because d
    // and e are pointers to const, while the description takes plain ones.
    BuildToolBar(&bar, {a_, b_, c_, const_cast<QAction *>(d), "-", const_cast<QAction *>(e), a_});
    QCOMPARE(ButtonRow(bar), QString("Alpha,Beta,Gamma,Delta,-,Epsilon,Alpha"));
    // Each button must start where the one before it ended, the first at 0, so there are neither
    // gaps nor overlaps.
    int left = 0;
    for (const auto &button : bar.Buttons()) {
      QCOMPARE(button->x(), left);
      left += button->width();
    }
    const TToolButton *separator = bar.Buttons().at(4);
    QCOMPARE(separator->width(), 6);
    QVERIFY(!separator->AutoSize());
    QCOMPARE(bar.Buttons().at(0)->toolTip(), QString("Hint of alpha"));
    QCOMPARE(bar.Buttons().at(2)->toolTip(), QString()); // no hint, no tool tip
  }

  void dividersTextsAndFactories() {
    tToolBar bar;
    // A factory that reads the entry after its text as the button's picture index.
    auto factory = [](const std::string &text, tToolBar *toolBar, TToolButton *previous,
                      const tDescription &description, std::size_t &index) -> TToolButton * {
      // A null button means that the text makes nothing; the build goes on with the next entry.
      if (text == "skip")
        return nullptr;
      TToolButton *button = CreateTextButton(text, toolBar, previous, description, index);
      // The bound is tested first, as the text may be the last entry. index is the caller's own,
      // so moving it on uses up the number: "Label" is entry 2, its 5 is entry 3, and the build
      // resumes at "skip".
      if (index + 1 < description.size() && std::holds_alternative<int>(description[index + 1]))
        button->SetImageIndex(std::get<int>(description[++index]));
      return button;
    };
    AddToolButtons(&bar, {a_, "|", "Label", 5, "skip", "<", ">"}, factory);
    QCOMPARE(ButtonRow(bar), QString("Alpha,|,Label,<,>"));
    QCOMPARE(bar.Buttons().at(1)->width(), 12);
    QCOMPARE(bar.Buttons().at(2)->ImageIndex(), 5);
    QVERIFY(bar.Buttons().at(2)->AutoSize());
  }

  void buttonSizes_data() {
    // The margins are not one constant: a 32-pixel picture adds 9 and 12, a 16-pixel one 7 and 8.
    // Without pictures the size is that for 16. Captions add the font's 11 pixels and 2 more, 24 +
    // 13 = 37 high, and leave the width alone.
    QTest::addColumn<int>("pictures");
    QTest::addColumn<bool>("captions");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("32 x 32") << 32 << false << 41 << 44;
    QTest::newRow("16 x 16") << 16 << false << 23 << 24;
    QTest::newRow("no pictures") << 0 << false << 23 << 24;
    QTest::newRow("16 x 16 with captions") << 16 << true << 23 << 24 + 11 + 2;
  }
  void buttonSizes() {
    QFETCH(int, pictures);
    QFETCH(bool, captions);
    QFETCH(int, width);
    QFETCH(int, height);
    tToolBar bar;
    QFont font = bar.font();
    // A font size in pixels keeps the caption height the same on each machine, whatever its
    // default font or screen resolution.
    font.setPixelSize(11);
    bar.setFont(font);
    tImageList images(pictures, pictures);
    if (pictures)
      bar.SetImages(&images);
    bar.SetShowCaptions(captions);
    BuildToolBar(&bar, {a_, "-", b_});
    QCOMPARE(bar.ButtonWidth(), width);
    QCOMPARE(bar.ButtonHeight(), height);
    QCOMPARE(bar.Buttons().at(0)->size(), QSize(width, height));
    // With 32-pixel pictures the second button starts at 41 + 6 = 47 and the bar is 2 * 41 + 6 =
    // 88 wide, 6 being the separator.
    QCOMPARE(bar.Buttons().at(2)->x(), width + 6);
    QCOMPARE(bar.sizeHint(), QSize(2 * width + 6, height));
  }

  void toolBarErrors_data() {
    // kind again indexes the list in the test below. made counts the buttons that outlive the
    // error: in the last row Alpha and the separator stay, while Beta, behind the bad entry, is
    // not reached.
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("made");
    QTest::newRow("tilde first") << 0 << 0;
    QTest::newRow("number first") << 1 << 0;
    QTest::newRow("handler first") << 2 << 0;
    QTest::newRow("popup first") << 3 << 0;
    QTest::newRow("foreign object after two") << 4 << 2;
  }
  void toolBarErrors() {
    QFETCH(int, kind);
    QFETCH(int, made);
    QMenu popup;
    QObject foreign;
    const std::vector<tDescription> descriptions{
        {"~", a_}, {4, a_}, {tClickHandler([] {}), a_}, {&popup, a_}, {a_, "-", &foreign, b_},
    };
    tToolBar bar;
    QVERIFY_THROWS_EXCEPTION(EActions, BuildToolBar(&bar, descriptions[static_cast<std::size_t>(kind)]));
    QCOMPARE(static_cast<int>(bar.Buttons().size()), made);
  }

  void buttonShowsAndRunsItsAction() {
    tToolBar bar;
    a_->setCheckable(true);
    int handled = 0;
    // The handler attaches to Beta, the button before it, and replaces the running of b_; Alpha
    // still triggers its action.
    BuildToolBar(&bar, {a_, b_, tClickHandler([&] { ++handled; })});
    TToolButton *alpha = bar.Buttons().at(0);
    bar.show();
    a_->setChecked(true);
    QVERIFY(alpha->isChecked()); // down while the action is checked
    QSignalSpy ranAlpha(a_, &QAction::triggered);
    QTest::mouseClick(alpha, Qt::LeftButton);
    QCOMPARE(ranAlpha.count(), 1);
    QSignalSpy ranBeta(b_, &QAction::triggered);
    QTest::mouseClick(bar.Buttons().at(1), Qt::LeftButton);
    QCOMPARE(handled, 1);
    QCOMPARE(ranBeta.count(), 0);
  }

  void groupedActionsMakeCheckButtons() {
    // a_ is not made checkable here, so its check button must come from being in a group. As a
    // local, the group is destroyed before cleanup deletes owner_, its parent.
    QActionGroup group(owner_.get());
    group.addAction(a_);
    tToolBar bar;
    BuildToolBar(&bar, {a_, b_});
    QCOMPARE(bar.Buttons().at(0)->Style(), TToolButtonStyle::tbsCheck);
    QVERIFY(bar.Buttons().at(0)->isCheckable());
    QCOMPARE(bar.Buttons().at(1)->Style(), TToolButtonStyle::tbsButton);
  }

  void pressDisabledButtonIgnoresPresses() {
    tToolBar bar;
    // On a tool bar "~" is no button: it marks the one before it, so Beta is still at position 1.
    BuildToolBar(&bar, {a_, "~", b_});
    TToolButton *alpha = bar.Buttons().at(0);
    QVERIFY(alpha->PressDisabled());
    QVERIFY(!bar.Buttons().at(1)->PressDisabled());
    bar.show();
    QSignalSpy ran(a_, &QAction::triggered);
    QTest::mouseClick(alpha, Qt::LeftButton);
    QCOMPARE(ran.count(), 0);
    QVERIFY(!alpha->isDown());
    // Switching it on releases a held button; switching it off lets presses through again.
    SetPressDisabled(alpha, false);
    alpha->setDown(true);
    SetPressDisabled(alpha, true);
    QVERIFY(!alpha->isDown());
    SetPressDisabled(alpha, false);
    QTest::mouseClick(alpha, Qt::LeftButton);
    // The count is 1 and not 2, so the click made while presses were disabled was dropped, not
    // kept for later.
    QCOMPARE(ran.count(), 1);
  }

  void pressDisabledCheckedDropDownPaintsOnlyASunkenEdge() {
    tToolBar bar;
    QMenu popup;
    popup.addAction("One");
    a_->setCheckable(true);
    a_->setChecked(true);
    // The popup turns Alpha into a drop-down button, and "~" after it still applies to that same
    // button.
    BuildToolBar(&bar, {a_, &popup, "~"});
    TToolButton *button = bar.Buttons().at(0);
    QCOMPARE(button->Style(), TToolButtonStyle::tbsDropDown);
    QCOMPARE(button->menu(), &popup);
    bar.show();
    const QImage image = button->grab().toImage();
    const QPalette palette = button->palette();
    // The column where the light right side of the sunken edge is expected. What lies to its right
    // is the arrow part, which has to stay unpainted.
    const int right = button->width() - 18;
    const int bottom = button->height() - 1;
    const QRgb dark = palette.color(QPalette::Dark).rgb();
    const QRgb light = palette.color(QPalette::Light).rgb();
    QCOMPARE(image.pixel(0, 5), dark);
    QCOMPARE(image.pixel(5, 0), dark);
    QCOMPARE(image.pixel(right, 0), dark); // top side drawn last
    QCOMPARE(image.pixel(right, 5), light);
    QCOMPARE(image.pixel(5, bottom), light);
    // Nothing else: the inside and the arrow part keep the bar's background.
    const QRgb inside = image.pixel(button->width() / 3, button->height() / 2);
    QCOMPARE(image.pixel(button->width() - 5, button->height() / 2), inside);
    // If the background had one of the edge colours, the pixel checks above would prove nothing.
    QVERIFY(inside != dark && inside != light);
    // Unchecked, the base painting comes back.
    a_->setChecked(false);
    // The button is still press-disabled here, so the difference comes from the checked state
    // alone.
    QVERIFY(button->grab().toImage() != image);
  }
};

// The class with Q_OBJECT is defined in this source file, so moc's output has to be included below
// it, where the whole class is known.
FOCISCOPE_QTEST_MAIN(TestActions)
#include "tst_qvactions.moc"
