/*
 * Shows the contents of one folder, read with POSIX calls, and lets the user choose a file to
 * open, a file to save or a folder. File names are kept as raw bytes beside the text shown, so a
 * listed name that is not UTF-8 still reaches the file system unchanged. Going to another folder
 * passes through SetFolder, which checks it and refills the list. Buttons and activated files end
 * in accept, which validates the path and stores it before the dialog closes.
 */
#include "FileDialog.h"

#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Each list item carries its name's bytes and whether it is a folder; its text is for display
// only.
constexpr int BytesRole = Qt::UserRole;
constexpr int IsFolderRole = Qt::UserRole + 1;

// Appended piece by piece: GCC 12 warns falsely on "text" + temporary string.
std::string Join(const std::string &folder, const std::string &name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/')
    path += '/';
  path += name;
  return path;
}

std::string ParentFolder(const std::string &folder) {
  // The search starts before the last character, so a trailing slash is not taken for the
  // separator: "/a/b/" and "/a/b" both give "/a". "/a" and "/" give "/".
  const std::size_t slash = folder.find_last_of('/', folder.size() > 1 ? folder.size() - 2 : 0);
  return slash == std::string::npos || slash == 0 ? std::string("/") : folder.substr(0, slash);
}

QByteArray Bytes(const std::string &text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::string String(const QByteArray &bytes) {
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool IsFolder(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Any failure of stat reads as absent, a dangling link included.
bool Exists(const std::string &path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0;
}

// Lets a unique_ptr close the directory however the reading scope is left; it is not called for a
// null handle.
struct tDirCloser {
  void operator()(DIR *dir) const { closedir(dir); }
};

} // namespace

tFileDialog::tFileDialog(QWidget *Parent, tMode Mode, const QStringList &Filters, const std::string &Folder)
    : QDialog(Parent), mode_(Mode), filters_(Filters) {
  setWindowTitle(Mode == tMode::Open ? tr("Open") : Mode == tMode::Save ? tr("Save As") : tr("Choose Folder"));
  setSizeGripEnabled(true);
  folderEdit_ = new QLineEdit(this);
  auto *up = new QToolButton(this);
  up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
  up->setToolTip(tr("Parent folder"));
  list_ = new QListWidget(this);
  nameEdit_ = new QLineEdit(this);
  filterBox_ = new QComboBox(this);
  filterBox_->addItems(filters_);
  buttons_ = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
  buttons_->addButton(Mode == tMode::Open   ? tr("&Open")
                      : Mode == tMode::Save ? tr("&Save")
                                            : tr("&Choose"),
                      QDialogButtonBox::AcceptRole);

  auto *folderRow = new QHBoxLayout;
  folderRow->addWidget(new QLabel(tr("Look in:"), this));
  folderRow->addWidget(folderEdit_, 1);
  folderRow->addWidget(up);
  auto *form = new QFormLayout;
  form->addRow(Mode == tMode::Folder ? tr("Folder &name:") : tr("File &name:"), nameEdit_);
  // The filter box exists in folder mode too, only hidden, so SelectedFilter can read it in every
  // mode.
  if (Mode != tMode::Folder)
    form->addRow(tr("Files of type:"), filterBox_);
  else
    filterBox_->hide();
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(folderRow);
  layout->addWidget(list_, 1);
  layout->addLayout(form);
  layout->addWidget(buttons_);
  resize(560, 420);

  connect(up, &QToolButton::clicked, this, [this] { SetFolder(ParentFolder(folder_)); });
  // Return in the folder box goes to that folder and chooses nothing.
  folderEdit_->installEventFilter(this);
  connect(list_, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { Activate(item); });
  connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
    // Highlighting a folder names it only where folders are what is chosen.
    if (item && item->data(IsFolderRole).toBool() == (mode_ == tMode::Folder)) {
      // The bytes are kept together with the text they belong to; TypedName later compares that
      // text to decide whether they still apply.
      chosenName_ = String(item->data(BytesRole).toByteArray());
      nameEdit_->setText(item->text());
    }
  });
  // Connected after the filters were added, so filling the box does not refill the list before
  // there is a folder.
  connect(filterBox_, &QComboBox::currentIndexChanged, this, [this] { Refill(); });
  connect(buttons_, &QDialogButtonBox::accepted, this, &tFileDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &tFileDialog::reject);

  // A start folder that is relative, missing or not a folder falls back to the root.
  if (!SetFolder(Folder))
    SetFolder("/");
  nameEdit_->setFocus();
}

bool tFileDialog::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == folderEdit_ && Event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(Event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // The box shows a name that is not UTF-8 only approximately: only what
      // the user typed is taken from it.
      if (folderEdit_->text() != QString::fromUtf8(Bytes(folder_)))
        SetFolder(String(QFile::encodeName(folderEdit_->text())));
      // Consuming the key keeps it from travelling on to the dialog, where Return would press the
      // default button.
      return true;
    }
  }
  return QDialog::eventFilter(Watched, Event);
}

int tFileDialog::SelectedFilter() const {
  return filterBox_->currentIndex();
}

bool tFileDialog::SetFolder(const std::string &Folder) {
  // A refused folder leaves the list as it was and puts the current folder back in the box.
  if (Folder.empty() || Folder.front() != '/' || !IsFolder(Folder)) {
    folderEdit_->setText(QString::fromUtf8(Bytes(folder_)));
    return false;
  }
  folder_ = Folder;
  folderEdit_->setText(QString::fromUtf8(Bytes(folder_)));
  // The remembered bytes named an entry of the folder just left. In the file modes the name box
  // keeps its text, so a name typed for saving survives a change of folder.
  chosenName_.clear();
  if (mode_ == tMode::Folder)
    nameEdit_->clear();
  Refill();
  return true;
}

bool tFileDialog::Matches(const std::string &Name) const {
  if (mode_ == tMode::Folder)
    return false;
  const QString filter = filterBox_->currentText();
  // The patterns stand in the last parentheses: "Images (*.tif *.png)" gives *.tif and *.png. A
  // filter without parentheses lets every file through, while empty ones match none.
  const qsizetype open = filter.lastIndexOf('('), close = filter.lastIndexOf(')');
  if (open < 0 || close < open)
    return true;
  // Case is ignored, so "A.TIF" matches *.tif.
  for (const QString &pattern : filter.mid(open + 1, close - open - 1).split(' ', Qt::SkipEmptyParts))
    if (fnmatch(pattern.toUtf8().constData(), Name.c_str(), FNM_CASEFOLD) == 0)
      return true;
  return false;
}

void tFileDialog::Refill() {
  struct tEntry {
    std::string name;
    bool folder;
  };
  std::vector<tEntry> entries;
  // A folder that cannot be opened shows as an empty list.
  if (const std::unique_ptr<DIR, tDirCloser> dir(opendir(folder_.c_str())); dir) {
    while (const dirent *entry = readdir(dir.get())) {
      const std::string name = entry->d_name;
      // Hidden entries stay hidden, as in the desktop's dialogs.
      if (name.empty() || name.front() == '.')
        continue;
      // Folders skip the filter, since they are needed to move around in every mode.
      const bool folder = IsFolder(Join(folder_, name));
      if (folder || Matches(name))
        entries.push_back({name, folder});
    }
  }
  // Folders come first, then names without regard to case. Names differing only in case are
  // ordered by their bytes, "A" before "a", so the order does not depend on how the directory was
  // read.
  std::sort(entries.begin(), entries.end(), [](const tEntry &a, const tEntry &b) {
    if (a.folder != b.folder)
      return a.folder;
    const int order = strcasecmp(a.name.c_str(), b.name.c_str());
    return order != 0 ? order < 0 : a.name < b.name;
  });
  list_->clear();
  const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
  const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
  for (const tEntry &entry : entries) {
    // Passing the list as parent adds the item to it and hands over ownership.
    auto *item = new QListWidgetItem(entry.folder ? folderIcon : fileIcon, QString::fromUtf8(Bytes(entry.name)), list_);
    item->setData(BytesRole, Bytes(entry.name));
    item->setData(IsFolderRole, entry.folder);
  }
}

void tFileDialog::Activate(QListWidgetItem *Item) {
  if (!Item)
    return;
  // A copy is needed: SetFolder clears the list, which deletes the item.
  const std::string name = String(Item->data(BytesRole).toByteArray());
  if (Item->data(IsFolderRole).toBool()) {
    SetFolder(Join(folder_, name));
    return;
  }
  // Set before accept, so that TypedName can return the listed bytes instead of encoding the
  // displayed text again.
  chosenName_ = name;
  nameEdit_->setText(Item->text());
  accept();
}

std::string tFileDialog::TypedName() const {
  const QListWidgetItem *current = list_->currentItem();
  // The stored bytes count only while the box still shows the current item's text; once the user
  // edits it, the typed text is trimmed and encoded instead.
  if (current && !chosenName_.empty() && nameEdit_->text() == current->text())
    return chosenName_;
  return String(QFile::encodeName(nameEdit_->text().trimmed()));
}

void tFileDialog::accept() {
  const std::string name = TypedName();
  if (mode_ == tMode::Folder) {
    // An empty name chooses the folder shown, and a leading slash makes the name absolute. In
    // "/data", "run1" becomes "/data/run1".
    const std::string path = name.empty() ? folder_ : name.front() == '/' ? name : Join(folder_, name);
    if (!IsFolder(path)) {
      QApplication::beep();
      return;
    }
    selected_ = path;
    QDialog::accept();
    return;
  }
  if (name.empty())
    return;
  std::string path = name.front() == '/' ? name : Join(folder_, name);
  // In the file modes a name that turns out to be a folder is entered, and the dialog stays open.
  if (IsFolder(path)) {
    SetFolder(path);
    nameEdit_->clear();
    return;
  }
  // The suffix is tried only when the name as typed does not exist: with suffix "tif", "cell"
  // opens "cell.tif" if that is there and "cell" is not.
  if (mode_ == tMode::Open) {
    std::string suffixed = path;
    suffixed += '.';
    suffixed += DefaultSuffix.toStdString();
    if (!Exists(path) && !DefaultSuffix.isEmpty() && Exists(suffixed))
      path = suffixed;
    if (!Exists(path)) {
      QApplication::beep();
      return;
    }
  } else if (Exists(path)) {
    const QString shown = QString::fromUtf8(Bytes(path));
    // No is the default button, and any answer but Yes returns to the dialog with nothing chosen.
    if (QMessageBox::warning(this, windowTitle(), tr("%1 already exists.\nDo you want to replace it?").arg(shown),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
      return;
  }
  // Reached only after the mode's checks have passed, so a refused attempt does not change the
  // stored choice.
  selected_ = path;
  QDialog::accept();
}
