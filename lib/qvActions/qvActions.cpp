/*
 * Turns flat description lists into menus and tool bars by walking the entries in order and
 * remembering the item or button made last, so that a number, click handler or pop-up changes that
 * one. Menu levels are built by recursion over one shared index, while tool bars use a single loop
 * and a factory for text entries. A menu item is its own QAction, kept in step with the action it
 * stands for by a child link object; a tool button uses the action directly as its default action.
 * Picture indexes and picture lists travel as dynamic properties on the Qt objects. A bar's
 * pictures should be set before it is built, because icon and button sizes are taken from them.
 */
#include "qvActions.h"

#include <cstdlib>

#include <QActionEvent>
#include <QActionGroup>
#include <QFontInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionToolButton>
#include <QStylePainter>

namespace {

const char *const kImageIndexProperty = "qvImageIndex";
const char *const kImagesProperty = "qvImages";

// Joins several lambdas into one visitor. An exact parameter match wins, so a QAction or QMenu
// entry never falls into the QObject branch, and a char is not taken for a picture number.
template <class... Ts> struct Overloaded : Ts... { using Ts::operator()...; };
// Clang 14 does not deduce an aggregate's arguments by itself.
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

/// What a menu item remembers beyond a QAction: the action it stands for (a
/// menu item may carry its own picture and click handler without touching the
/// action, which the tool bar shows too).
class tMenuItemLink : public QObject {
public:
  // The item is the link's parent, so the link and its connections go when the item is deleted.
  tMenuItemLink(QAction *item, QAction *action) : QObject(item), item_(item), action_(action) {
    if (action)
      QObject::connect(action, &QAction::changed, this, [this] { Sync(); });
    QObject::connect(item, &QAction::triggered, this, [this] { Click(); });
    Sync();
  }

  QAction *Action() const { return action_; }
  const tClickHandler &OnClick() const { return onClick_; }
  void SetOnClick(tClickHandler handler) { onClick_ = std::move(handler); }
  bool HasOwnImage() const { return ownImage_; }
  void SetOwnImage() { ownImage_ = true; }

  // Finds the link among the item's children. The class has no Q_OBJECT macro, so the search needs
  // dynamic_cast rather than qobject_cast.
  static tMenuItemLink *Of(const QAction *item) {
    if (!item)
      return nullptr;
    for (QObject *child : item->children())
      if (auto *link = dynamic_cast<tMenuItemLink *>(child))
        return link;
    return nullptr;
  }

  // Copies the action's state to the item. It runs at creation, on each change of the action and
  // after each click; an item without an action, or whose action was deleted, keeps what it has.
  void Sync() {
    if (!action_)
      return;
    item_->setText(action_->text());
    item_->setStatusTip(action_->statusTip());
    item_->setToolTip(action_->statusTip());
    item_->setEnabled(action_->isEnabled());
    item_->setVisible(action_->isVisible());
    item_->setCheckable(action_->isCheckable());
    item_->setChecked(action_->isChecked());
    // Shown beside the item; the action's own shortcut does the work, so the
    // item's answers only inside its open menu and never competes with it.
    item_->setShortcut(action_->shortcut());
    item_->setShortcutContext(Qt::WidgetShortcut);
    // Once the item has its own picture, later changes of the action must not overwrite it.
    // Otherwise icon and index are copied together, so that ImageIndexOf gives the same answer for
    // both.
    if (!ownImage_) {
      item_->setIcon(action_->icon());
      item_->setProperty(kImageIndexProperty, ImageIndexOf(action_));
    }
  }

private:
  // A click handler replaces the action's trigger; the two never both run from here.
  void Click() {
    if (onClick_)
      onClick_();
    else if (action_)
      action_->trigger();
    // The item's own check mark was toggled by the click; the action decides.
    Sync();
  }

  QAction *item_;
  // Becomes null when the action is deleted elsewhere, which Sync and Click test for.
  QPointer<QAction> action_;
  tClickHandler onClick_;
  bool ownImage_ = false;
};

// The constructor has already synced once, so the action's picture is on the item by now. The
// own-image flag only holds off later syncs, and the caller must set the own picture after this
// call.
void LinkMenuItem(QAction *item, QAction *action, tClickHandler onClick, bool ownImage) {
  auto *link = new tMenuItemLink(item, action);
  link->SetOnClick(std::move(onClick));
  if (ownImage)
    link->SetOwnImage();
}

// Only "-" without an action makes a separator; an action whose text is "-" gives a normal item.
// The item belongs to the menu or menu bar it is added to.
QAction *MakeMenuItem(QWidget *parentItem, const QString &caption, QAction *action) {
  const bool separator = caption == QLatin1String("-") && !action;
  // A separator keeps no caption: some styles draw it beside the line.
  auto *item = new QAction(separator ? QString() : caption, parentItem);
  LinkMenuItem(item, action, {}, false);
  if (separator)
    item->setSeparator(true);
  parentItem->addAction(item);
  return item;
}

// Gives the first widget the item was added to, or null if it was added to none.
QWidget *ContainerOf(const QAction *item) {
  for (QObject *object : item->associatedObjects())
    if (auto *widget = qobject_cast<QWidget *>(object))
      return widget;
  return nullptr;
}

// Marks the picture as the item's own even when no picture list is found; the icon then stays as
// it was. An index outside the list clears the icon.
void SetItemImageIndex(QAction *item, int index) {
  item->setProperty(kImageIndexProperty, index);
  if (auto *link = tMenuItemLink::Of(item))
    link->SetOwnImage();
  if (tImageList *images = MenuImages(ContainerOf(item)))
    item->setIcon(images->Icon(index));
}

} // namespace

EActions::EActions() : EError("Menu item/ToolButton must be created before making any changes.") {
}

// ---- Pictures ----------------------------------------------------------------

tImageList::tImageList(int width, int height, QObject *parent) : QObject(parent), width_(width), height_(height) {
}

int tImageList::Add(const QIcon &icon) {
  icons_.push_back(icon);
  return Count() - 1;
}

// An index outside the list is ignored. Items that already show the old picture keep it until
// their icon is set again.
void tImageList::Replace(int index, const QIcon &icon) {
  if (index >= 0 && index < Count())
    icons_[static_cast<std::size_t>(index)] = icon;
}

QIcon tImageList::Icon(int index) const {
  if (index < 0 || index >= Count())
    return {};
  return icons_[static_cast<std::size_t>(index)];
}

// A missing property must not read as 0, since 0 names the first picture.
int ImageIndexOf(const QObject *object) {
  if (!object)
    return -1;
  const QVariant value = object->property(kImageIndexProperty);
  return value.isValid() ? value.toInt() : -1;
}

// The index is stored first because setIcon makes the action emit changed: linked menu items sync
// at that moment and copy both icon and index.
void SetActionImageIndex(QAction *action, int index, const tImageList *images) {
  action->setProperty(kImageIndexProperty, index);
  action->setIcon(images ? images->Icon(index) : QIcon());
}

// ---- Menus -------------------------------------------------------------------

void SetMenuImages(QWidget *menu, tImageList *images) {
  // Stored as a plain QObject pointer, the type MenuImages asks for. A null list is still a valid
  // property value, so it ends the upward search and hides the pictures of outer levels.
  menu->setProperty(kImagesProperty, QVariant::fromValue(static_cast<QObject *>(images)));
}

tImageList *MenuImages(const QWidget *menu) {
  // Sub-menus are children of the level that opens them: look upwards.
  for (const QWidget *level = menu; level; level = level->parentWidget()) {
    const QVariant value = level->property(kImagesProperty);
    if (value.isValid())
      return qobject_cast<tImageList *>(value.value<QObject *>());
    // The first level that is not a QMenu, normally the menu bar, is still asked for its pictures,
    // but nothing above it is.
    if (!qobject_cast<const QMenu *>(level))
      break;
  }
  return nullptr;
}

QAction *MenuItemAction(const QAction *item) {
  const tMenuItemLink *link = tMenuItemLink::Of(item);
  return link ? link->Action() : nullptr;
}

tClickHandler MenuItemClickHandler(const QAction *item) {
  const tMenuItemLink *link = tMenuItemLink::Of(item);
  return link ? link->OnClick() : tClickHandler{};
}

QMenu *MenuItemChildren(const QAction *item) {
  return item ? item->menu() : nullptr;
}

void BuildMainMenu(QMenuBar *menu, const tDescription &description) {
  BuildMenuItems(menu, description);
}

// A ">" at this outermost level ends the build, and the entries after it are not read.
void BuildMenuItems(QWidget *parentItem, const tDescription &description) {
  std::size_t index = 0;
  AddMenuEntries(parentItem, index, description);
}

// Builds one menu level and leaves the index where it stopped. With "File", "<", an action, ">",
// "Edit", entry 0 makes File, "<" at 1 starts a nested call at 2, and that call returns at 3 on
// ">". The outer loop then steps to 4 and makes Edit beside File.
void AddMenuEntries(QWidget *parentItem, std::size_t &index, const tDescription &description) {
  QAction *previous = nullptr;
  bool stop = false;
  auto addText = [&](const std::string &text) {
    if (text == ">") {
      stop = true;
    } else if (text == "<") {
      if (!previous || previous->isSeparator())
        throw EActions();
      // An item that already has a sub-menu, such as the root of a pop-up attached just before,
      // gets the nested entries added to that menu.
      QMenu *children = previous->menu();
      if (!children) {
        // The new menu is a child of the level that opens it, which lets MenuImages climb from it
        // to the list set further up.
        children = new QMenu(previous->text(), parentItem);
        previous->setMenu(children);
      }
      // Steps over "<" so that the nested call begins with the first child.
      ++index;
      AddMenuEntries(children, index, description);
    } else {
      previous = MakeMenuItem(parentItem, QString::fromStdString(text), nullptr);
    }
  };
  while (index < description.size()) {
    std::visit(Overloaded{
                   [&](QAction *action) { previous = MakeMenuItem(parentItem, action->text(), action); },
                   [&](QMenu *popup) {
                     // The call replaces the previous item by the pop-up's root, so entries that
                     // follow adjust the root.
                     if (!previous)
                       throw EActions();
                     AttachPopupItems(previous, popup);
                   },
                   [&](QObject *) { throw EActions(); },
                   [&](int pictureIndex) {
                     if (!previous)
                       throw EActions();
                     SetItemImageIndex(previous, pictureIndex);
                   },
                   [&](const tClickHandler &handler) {
                     if (!previous)
                       throw EActions();
                     if (auto *link = tMenuItemLink::Of(previous))
                       link->SetOnClick(handler);
                   },
                   [&](const std::string &text) { addText(text); },
                   [&](char c) { addText(std::string(1, c)); },
                   [&](std::monostate) {},
               },
               description[index]);
    // Returns with the index still on ">"; the caller's own increment steps over it.
    if (stop)
      return;
    ++index;
  }
}

// The pop-up's root takes over the item's place, look, link data and name, and the item is
// deleted. The caller's pointer is changed to the root, and other pointers to the old item become
// invalid.
void AttachPopupItems(QAction *&item, QMenu *popupMenu) {
  QWidget *container = ContainerOf(item);
  QAction *root = popupMenu->menuAction();
  if (container) {
    const QList<QAction *> siblings = container->actions();
    const qsizetype at = siblings.indexOf(item);
    // Inserting before the next sibling keeps the position: A, item, B becomes A, item, root, B
    // and, once the item is removed, A, root, B. With no next sibling the null pointer appends the
    // root.
    QAction *next = (at >= 0 && at + 1 < siblings.size()) ? siblings[at + 1] : nullptr;
    container->insertAction(next, root);
  }
  const tMenuItemLink *oldLink = tMenuItemLink::Of(item);
  // A root that already has a link keeps it; otherwise the new one carries over the old item's
  // action, handler and own-picture flag.
  if (!tMenuItemLink::Of(root))
    LinkMenuItem(root, oldLink ? oldLink->Action() : nullptr, oldLink ? oldLink->OnClick() : tClickHandler{},
                 oldLink && oldLink->HasOwnImage());
  // These copies come after linking, because the new link's first sync writes the action's values,
  // and the item's own picture must win over them.
  root->setEnabled(item->isEnabled());
  root->setWhatsThis(item->whatsThis());
  root->setStatusTip(item->statusTip());
  root->setToolTip(item->toolTip());
  root->setProperty(kImageIndexProperty, ImageIndexOf(item));
  root->setIcon(item->icon());
  root->setText(item->text());
  root->setVisible(item->isVisible());
  root->setCheckable(item->isCheckable());
  root->setChecked(item->isChecked());
  // The name is read before the item is deleted and given to the root only afterwards, so the two
  // never bear it at once.
  const QString name = item->objectName();
  if (container)
    container->removeAction(item);
  delete item;
  root->setObjectName(name);
  item = root;
}

// ---- Tool buttons --------------------------------------------------------------

TToolButton::TToolButton(tToolBar *owner) : QToolButton(owner) {
  setAutoRaise(true);
  // Tool buttons never take the keyboard focus, so the window's keys stay the window's.
  setFocusPolicy(Qt::NoFocus);
  setToolButtonStyle(Qt::ToolButtonIconOnly);
  if (owner && owner->Images())
    setIconSize(QSize(owner->Images()->Width(), owner->Images()->Height()));
}

// Only the drop-down style gets a separate arrow part. Choosing another style after tbsCheck does
// not make the button uncheckable again. Separators and dividers let the mouse through to the bar
// beneath.
void TToolButton::SetStyle(TToolButtonStyle style) {
  style_ = style;
  setPopupMode(style == TToolButtonStyle::tbsDropDown ? QToolButton::MenuButtonPopup : QToolButton::DelayedPopup);
  if (style == TToolButtonStyle::tbsCheck)
    setCheckable(true);
  const bool line = style == TToolButtonStyle::tbsSeparator || style == TToolButtonStyle::tbsDivider;
  setAttribute(Qt::WA_TransparentForMouseEvents, line);
  update();
}

void TToolButton::SetImageIndex(int index) {
  imageIndex_ = index;
  ApplyActionDetails();
}

void TToolButton::ApplyActionDetails() {
  if (QAction *action = defaultAction()) {
    // The hint is the tool tip; an action without a hint shows none.
    setToolTip(action->statusTip());
    setStatusTip(action->statusTip());
  }
  // The button's own index wins over the action's picture, but needs a parent bar with a picture
  // list. A negative index leaves the present icon alone.
  if (imageIndex_ >= 0) {
    auto *bar = qobject_cast<tToolBar *>(parentWidget());
    if (bar && bar->Images())
      setIcon(bar->Images()->Icon(imageIndex_));
  }
}

void TToolButton::actionEvent(QActionEvent *event) {
  // The base class goes first: on a change it takes the action's tool tip and icon again, and the
  // button's own hint and picture must then be put back.
  QToolButton::actionEvent(event);
  if (event->action() == defaultAction())
    ApplyActionDetails();
}

// With a handler set, neither the default action is triggered nor the check state toggled; the
// handler does all the work.
void TToolButton::nextCheckState() {
  if (onClick_)
    onClick_();
  else
    QToolButton::nextCheckState();
}

// Swallowing the press keeps the button from going down, so no click follows, and the drop-down
// menu is not opened by it either.
void TToolButton::mousePressEvent(QMouseEvent *event) {
  if (pressDisabled_)
    return;
  QToolButton::mousePressEvent(event);
}

void TToolButton::mouseMoveEvent(QMouseEvent *event) {
  if (pressDisabled_)
    return;
  QToolButton::mouseMoveEvent(event);
}

void TToolButton::mouseReleaseEvent(QMouseEvent *event) {
  QToolButton::mouseReleaseEvent(event);
}

void TToolButton::paintEvent(QPaintEvent *event) {
  if (style_ == TToolButtonStyle::tbsSeparator || style_ == TToolButtonStyle::tbsDivider) {
    QPainter painter(this);
    // Two adjacent lines, darker then lighter, look like a groove. A 6-pixel separator draws them
    // at x 2 and 3, a 12-pixel divider at 5 and 6.
    const int x = width() / 2 - 1;
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(x, 3, x, height() - 4);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(x + 1, 3, x + 1, height() - 4);
    return;
  }
  QAction *action = defaultAction();
  if (pressDisabled_ && style_ == TToolButtonStyle::tbsDropDown && action && action->isCheckable() &&
      action->isChecked()) {
    // Only the part left of the drop-down arrow shows the checked state.
    QPainter painter(this);
    // Leaves 17 pixels for the arrow: on a button 40 wide the frame ends at x 22. Light right and
    // bottom edges with dark top and left ones make it look pressed in.
    const int right = width() - 17 - 1;
    const int bottom = height() - 1;
    painter.setPen(palette().color(QPalette::Light));
    painter.drawLine(0, bottom, right, bottom);
    painter.drawLine(right, 0, right, bottom);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawLine(0, 0, right, 0);
    painter.drawLine(0, 0, 0, bottom);
    return;
  }
  QToolButton::paintEvent(event);
}

void SetPressDisabled(TToolButton *button, bool value) {
  if (value == button->pressDisabled_)
    return;
  button->pressDisabled_ = value;
  // A press already under way is lifted, so the release that follows, which is still passed on,
  // makes no click.
  if (value)
    button->setDown(false);
  button->update();
}

// ---- Tool bar -------------------------------------------------------------------

tToolBar::tToolBar(QWidget *parent) : QWidget(parent) {
}

void tToolBar::SetAutoSize(bool value) {
  autoSize_ = value;
  updateGeometry();
}

void tToolBar::SetButtonSize(int width, int height) {
  buttonWidth_ = width;
  buttonHeight_ = height;
  Relayout();
}

void tToolBar::PlaceButton(TToolButton *button) {
  int left = 0;
  // Deleted buttons leave null entries in the list, so the search goes back to the last one still
  // alive.
  for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it)
    if (*it) {
      left = (*it)->x() + (*it)->width();
      break;
    }
  buttons_.emplace_back(button);
  // Makes the bar the owner even if a factory created the button with another parent or none.
  button->setParent(this);
  Relayout();
  button->move(left, 0);
  // Qt does not show a child by itself when it is added to a parent that is already visible.
  button->show();
}

// Lays out the live buttons from the left without gaps. At the default width of 23, an action
// button, a 6-pixel separator and another button start at 0, 23 and 29.
void tToolBar::Relayout() {
  int left = 0;
  for (const QPointer<TToolButton> &button : buttons_) {
    if (!button)
      continue;
    int width = buttonWidth_;
    const TToolButtonStyle style = button->Style();
    // Lines keep their own width. An auto-sized button without an action fits its text plus 8
    // pixels but is never narrower than the rest: a text 30 wide gives 38, one 10 wide stays at
    // 23.
    if (style == TToolButtonStyle::tbsSeparator || style == TToolButtonStyle::tbsDivider)
      width = button->OwnWidth();
    else if (button->AutoSize() && !button->defaultAction())
      width = std::max(buttonWidth_, button->fontMetrics().horizontalAdvance(button->text()) + 8);
    button->setGeometry(left, 0, width, buttonHeight_);
    left += width;
  }
  updateGeometry();
}

// Reads the positions set by the last layout; a bar without live buttons asks for no width.
QSize tToolBar::sizeHint() const {
  int right = 0;
  for (const QPointer<TToolButton> &button : buttons_)
    if (button)
      right = std::max(right, button->x() + button->width());
  return {right, buttonHeight_};
}

// Uses up just the one text entry, so the index is left alone.
TToolButton *CreateTextButton(const std::string &text, tToolBar *toolBar, TToolButton *, const tDescription &,
                              std::size_t &) {
  auto *button = new TToolButton(toolBar);
  button->setText(QString::fromStdString(text));
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->SetAutoSize(true);
  return button;
}

void BuildToolBar(tToolBar *toolBar, const tDescription &description) {
  // Buttons must exist before SizeToolButtons runs, since it sets the icon size on those already
  // in the bar.
  AddToolButtons(toolBar, description, CreateTextButton);
  toolBar->SetAutoSize(true);
  SizeToolButtons(toolBar);
}

// The previous button is known only within one call, so a list that starts with a number, handler,
// pop-up or "~" fails even if the bar already has buttons. Buttons placed before a failure stay in
// the bar.
void AddToolButtons(tToolBar *toolBar, const tDescription &description, const tTextButtonFactory &factory) {
  TToolButton *previous = nullptr;
  auto addText = [&](const std::string &text, std::size_t &index) {
    if (text == "~") {
      if (!previous)
        throw EActions();
      SetPressDisabled(previous, true);
    } else if (text == "-" || text == "|") {
      auto *button = new TToolButton(toolBar);
      const bool divider = text == "|";
      button->SetStyle(divider ? TToolButtonStyle::tbsDivider : TToolButtonStyle::tbsSeparator);
      button->SetOwnWidth(divider ? 12 : 6);
      button->SetAutoSize(false);
      toolBar->PlaceButton(button);
      previous = button;
    } else if (TToolButton *button = factory(text, toolBar, previous, description, index)) {
      // A factory may return null, in which case nothing is placed and later entries still adjust
      // the earlier button. If it advanced the index, the loop goes on after the last entry it
      // read.
      toolBar->PlaceButton(button);
      previous = button;
    }
  };
  for (std::size_t index = 0; index < description.size(); ++index) {
    std::visit(Overloaded{
                   [&](QAction *action) {
                     auto *button = new TToolButton(toolBar);
                     button->setDefaultAction(action);
                     // An action in a group is one of a set of choices, so its button must be able
                     // to show a checked state.
                     if (action->actionGroup()) {
                       button->SetStyle(TToolButtonStyle::tbsCheck);
                       button->setCheckable(true);
                     }
                     // setDefaultAction has just taken the action's own tool tip; the hint
                     // replaces it.
                     button->setToolTip(action->statusTip());
                     toolBar->PlaceButton(button);
                     previous = button;
                   },
                   [&](QMenu *popup) {
                     if (!previous)
                       throw EActions();
                     previous->setMenu(popup);
                     previous->SetStyle(TToolButtonStyle::tbsDropDown);
                   },
                   [&](QObject *) { throw EActions(); },
                   [&](int pictureIndex) {
                     if (!previous)
                       throw EActions();
                     previous->SetImageIndex(pictureIndex);
                   },
                   [&](const tClickHandler &handler) {
                     if (!previous)
                       throw EActions();
                     previous->SetOnClick(handler);
                   },
                   [&](const std::string &text) { addText(text, index); },
                   [&](char c) { addText(std::string(1, c), index); },
                   [&](std::monostate) {},
               },
               description[index]);
  }
}

// Derives the button size from the picture size, or from 16 by 16 when the bar has no list.
void SizeToolButtons(tToolBar *toolBar) {
  int h = 16;
  int w = 16;
  if (const tImageList *images = toolBar->Images()) {
    h = images->Height();
    w = images->Width();
  }
  // For 16-pixel pictures this gives 16 + 4 + 4 = 24 high and 16 + 3 + 4 = 23 wide; for 24-pixel
  // ones 34 high and 32 wide. The divisions drop remainders.
  const int b = h + h / 4 + 4;
  const int width = w + b / 8 + 4;
  int height = b;
  // Captions add the font's pixel height and 2 more: with a 13-pixel font, 24 becomes 39.
  if (toolBar->ShowCaptions())
    height = b + std::abs(QFontInfo(toolBar->font()).pixelSize()) + 2;
  for (const QPointer<TToolButton> &button : toolBar->Buttons())
    if (button)
      button->setIconSize(QSize(w, h));
  // Comes last because it also lays out all the buttons again.
  toolBar->SetButtonSize(width, height);
}
