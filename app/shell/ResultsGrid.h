#pragma once

#include <string>
#include <vector>

#include <QAbstractTableModel>
#include <QTableView>

#include "Measurements.h"
#include "Table.h"

/// \brief The results table as the window's grid shows it: a model over the
/// table value, each cell formatted when it is shown, so that a table of
/// any length is handed over at once.
class tResultsGridModel : public QAbstractTableModel {
public:
  using QAbstractTableModel::QAbstractTableModel;

  void SetTable(const tTable &Table, const std::vector<std::string> &Headers, char Separator);
  void SetRow(int Index, const tTableRow &Row, char Separator);
  const tTable &Table() const { return table_; }

  /// One empty row while the table has none, as the grid has always shown.
  int rowCount(const QModelIndex &Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex &Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role = Qt::DisplayRole) const override;

private:
  tTable table_;
  std::vector<std::string> headers_;
  char separator_ = '.';
};

/// \brief The results grid `SG`: a table view over tResultsGridModel, read
/// as a grid of rows and columns.
class tResultsView : public QTableView {
  Q_OBJECT
public:
  using QTableView::QTableView;
  int rowCount() const { return model() ? model()->rowCount() : 0; }
  int columnCount() const { return model() ? model()->columnCount() : 0; }
  /// The current row; -1 without one.
  int currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }
  QString CellText(int Row, int Column) const {
    return model() ? model()->index(Row, Column).data().toString() : QString();
  }
};

/// \brief SG as the measurements' table: its header row is row 0. Exactly
/// the current row is highlighted, whatever keys are held, and every column
/// is wide enough for its widest text. While the program changes the grid,
/// Updating() is true: the window takes only the user's picks.
class tResultsGrid : public tResultsTableView {
public:
  explicit tResultsGrid(tResultsView *View);
  bool Updating() const { return updating_; }

  void SetTable(const tTable &Table, const std::vector<std::string> &Headers, char Separator) override;
  void SetRow(int Index, const tTableRow &Row, char Separator) override;
  int RowCount() const override;
  int CurrentRow() const override;
  void SetCurrentRow(int Row) override;

private:
  /// Widens a column to Text, never narrows it.
  void Fit(int Column, const std::string &Text);

  tResultsView *view_;
  tResultsGridModel *model_;
  bool updating_ = false;
};

/// The width of a results column that shows Text whole.
int ResultsColumnWidth(const QTableView &View, const QString &Text);
