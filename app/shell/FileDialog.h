#pragma once

#include <string>

#include <QDialog>
#include <QStringList>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

/// \brief The open, save and folder dialog. Qt's own lists only names that are valid
/// UTF-8 (its file system model drops the rest), so a folder named in another
/// encoding ("caf\xe9") could be neither entered nor chosen from. This one
/// lists a folder by reading it directly and keeps every name as its bytes,
/// from the listing to the file name it returns; a name that is not UTF-8 is
/// shown with a replacement character.
class tFileDialog : public QDialog {
  Q_OBJECT

public:
  /// Folder lists folders only and returns the folder chosen: the one
  /// highlighted, or the one listed when none is.
  enum class tMode { Open, Save, Folder };

  /// Filters in Qt's syntax, "Description (*.a *.b)", one an entry (none for Folder).
  tFileDialog(QWidget *Parent, tMode Mode, const QStringList &Filters, const std::string &Folder);

  /// The folder listed, as bytes.
  const std::string &Folder() const { return folder_; }
  /// Lists another folder; false (and nothing changes) when it cannot be read.
  bool SetFolder(const std::string &Folder);
  /// The chosen file (or folder) once accepted, as bytes.
  const std::string &SelectedFile() const { return selected_; }
  int SelectedFilter() const;
  const QStringList &NameFilters() const { return filters_; }
  /// Added to a typed name without an ending of its own (Open only needs it
  /// when the file exists only with it).
  QString DefaultSuffix;

  QLineEdit *FolderEdit() const { return folderEdit_; }
  QListWidget *List() const { return list_; }
  QLineEdit *NameEdit() const { return nameEdit_; }
  QComboBox *FilterBox() const { return filterBox_; }

  void accept() override;

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
  void Refill();
  void Activate(QListWidgetItem *Item);
  /// The name in the name box as bytes: the chosen entry's own bytes while
  /// the box shows it, otherwise the typed text.
  std::string TypedName() const;
  bool Matches(const std::string &Name) const;

  tMode mode_;
  QStringList filters_;
  std::string folder_;
  std::string chosenName_;
  std::string selected_;
  QLineEdit *folderEdit_;
  QListWidget *list_;
  QLineEdit *nameEdit_;
  QComboBox *filterBox_;
  QDialogButtonBox *buttons_;
};
