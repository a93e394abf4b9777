#pragma once

#include "qvBasic.h"

#include <cstddef>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

/// \brief Menus and tool bars built at run time from description lists: actions
/// stand for items, one-character texts for structure, and numbers, click
/// handlers and pop-up menus adjust the item made just before them.

class tToolBar;
class TToolButton;

using tClickHandler = std::function<void()>;

/// One entry of a description list. `std::monostate` stands for the kinds a
/// builder skips; `QObject *` for any object that is neither an action nor a
/// pop-up menu (an error when met).
using DescriptionEntry =
    std::variant<std::monostate, QAction *, QMenu *, QObject *, int, tClickHandler, std::string, char>;
using tDescription = std::vector<DescriptionEntry>;

/// Every failure of the builders.
class EActions : public EError {
public:
  EActions();
};

/// \brief A list of same-sized pictures addressed by index.
class tImageList : public QObject {
  Q_OBJECT
public:
  tImageList(int width, int height, QObject *parent = nullptr);
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Count() const { return static_cast<int>(icons_.size()); }
  /// Appends a picture and returns its index.
  int Add(const QIcon &icon);
  void Replace(int index, const QIcon &icon);
  /// The null icon for an index outside the list.
  QIcon Icon(int index) const;

private:
  int width_;
  int height_;
  std::vector<QIcon> icons_;
};

/// Picture index of an action, a menu item or any object (−1 when none).
int ImageIndexOf(const QObject *object);
/// Stores the index and shows the picture it names in `images` (none when null).
void SetActionImageIndex(QAction *action, int index, const tImageList *images);

// ---- Menus -----------------------------------------------------------------

/// The pictures that menu items of `menu` (a menu bar or menu) and its sub-menus show.
void SetMenuImages(QWidget *menu, tImageList *images);
tImageList *MenuImages(const QWidget *menu);

/// The action a menu item was made for (null for a text item).
QAction *MenuItemAction(const QAction *item);
/// The click handler given to a menu item (empty when none).
tClickHandler MenuItemClickHandler(const QAction *item);
/// The sub-menu level an item's children live in (null when it has none).
QMenu *MenuItemChildren(const QAction *item);

void BuildMainMenu(QMenuBar *menu, const tDescription &description);
/// `parentItem` is the menu bar or menu whose items are added.
void BuildMenuItems(QWidget *parentItem, const tDescription &description);
void AddMenuEntries(QWidget *parentItem, std::size_t &index, const tDescription &description);
/// Replaces `item` by the pop-up menu's root entry, so the pop-up opens as its sub-menu.
void AttachPopupItems(QAction *&item, QMenu *popupMenu);

// ---- Tool bars -------------------------------------------------------------

enum class TToolButtonStyle { tbsButton, tbsCheck, tbsDropDown, tbsSeparator, tbsDivider };

/// \brief Tool button that can ignore pointer presses (`PressDisabled`) while
/// still showing its action's state.
class TToolButton : public QToolButton {
  Q_OBJECT
public:
  explicit TToolButton(tToolBar *owner);

  bool PressDisabled() const { return pressDisabled_; }
  TToolButtonStyle Style() const { return style_; }
  void SetStyle(TToolButtonStyle style);
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value) { autoSize_ = value; }
  /// −1: the action's picture.
  int ImageIndex() const { return imageIndex_; }
  void SetImageIndex(int index);
  const tClickHandler &OnClick() const { return onClick_; }
  void SetOnClick(tClickHandler handler) { onClick_ = std::move(handler); }
  /// The width the button keeps when the bar sizes its buttons (separators and dividers).
  int OwnWidth() const { return ownWidth_; }
  void SetOwnWidth(int width) { ownWidth_ = width; }

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void nextCheckState() override;
  void actionEvent(QActionEvent *event) override;

private:
  friend void SetPressDisabled(TToolButton *button, bool value);
  void ApplyActionDetails();

  bool pressDisabled_ = false;
  TToolButtonStyle style_ = TToolButtonStyle::tbsButton;
  bool autoSize_ = false;
  int imageIndex_ = -1;
  int ownWidth_ = 0;
  tClickHandler onClick_;
};

/// \brief A row of tool buttons placed left to right in the order they were made.
class tToolBar : public QWidget {
  Q_OBJECT
public:
  explicit tToolBar(QWidget *parent = nullptr);

  tImageList *Images() const { return images_; }
  void SetImages(tImageList *images) { images_ = images; }
  bool ShowCaptions() const { return showCaptions_; }
  void SetShowCaptions(bool value) { showCaptions_ = value; }
  bool AutoSize() const { return autoSize_; }
  void SetAutoSize(bool value);
  int ButtonWidth() const { return buttonWidth_; }
  int ButtonHeight() const { return buttonHeight_; }
  void SetButtonSize(int width, int height);

  /// Buttons in placement order, separators and dividers included.
  const std::vector<QPointer<TToolButton>> &Buttons() const { return buttons_; }
  /// Puts the button right of the last one.
  void PlaceButton(TToolButton *button);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

private:
  void Relayout();

  tImageList *images_ = nullptr;
  bool showCaptions_ = false;
  bool autoSize_ = false;
  int buttonWidth_ = 23;
  int buttonHeight_ = 22;
  std::vector<QPointer<TToolButton>> buttons_;
};

/// Makes the button of a text entry; may read further entries by advancing `index`.
using tTextButtonFactory =
    std::function<TToolButton *(const std::string &text, tToolBar *toolBar, TToolButton *previousButton,
                                const tDescription &description, std::size_t &index)>;

TToolButton *CreateTextButton(const std::string &text, tToolBar *toolBar, TToolButton *previousButton,
                              const tDescription &description, std::size_t &index);
void BuildToolBar(tToolBar *toolBar, const tDescription &description);
void AddToolButtons(tToolBar *toolBar, const tDescription &description, const tTextButtonFactory &factory);
void SizeToolButtons(tToolBar *toolBar);
void SetPressDisabled(TToolButton *button, bool value);
