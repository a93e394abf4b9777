/*
 * Feeds a measurement table into a Qt table view and keeps the columns wide enough for what they
 * show. tResultsGrid passes each table or row to tResultsGridModel, which keeps its own copy and
 * turns a cell into text only when the view asks for it. Row numbers differ by one between the
 * two: the model counts data rows from 0, while RowCount(), CurrentRow() and SetCurrentRow() count
 * the header as row 0. Whatever changes the grid from the program's side holds updating_ true
 * meanwhile.
 */
#include "ResultsGrid.h"

#include <algorithm>
#include <utility>

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStyle>
#include <QTableView>

void tResultsGridModel::SetTable(const tTable &Table, const std::vector<std::string> &Headers, char Separator) {
  beginResetModel();
  table_ = Table;
  headers_ = Headers;
  separator_ = Separator;
  endResetModel();
}

// Index is a data row counted from 0. One outside the table leaves everything as it was, the
// separator included.
void tResultsGridModel::SetRow(int Index, const tTableRow &Row, char Separator) {
  if (Index < 0 || Index >= static_cast<int>(table_.Rows.size()))
    return;
  separator_ = Separator;
  table_.Rows[static_cast<std::size_t>(Index)] = Row;
  emit dataChanged(index(Index, 0), index(Index, columnCount() - 1));
}

int tResultsGridModel::rowCount(const QModelIndex &Parent) const {
  // An empty table still reports one row, so data() is asked for a row that table_ lacks. A valid
  // parent has no children because the table is flat.
  return Parent.isValid() ? 0 : std::max(static_cast<int>(table_.Rows.size()), 1);
}

int tResultsGridModel::columnCount(const QModelIndex &Parent) const {
  return Parent.isValid() ? 0 : static_cast<int>(headers_.size());
}

QVariant tResultsGridModel::data(const QModelIndex &Index, int Role) const {
  if (Role != Qt::DisplayRole || !Index.isValid())
    return {};
  const auto row = static_cast<std::size_t>(Index.row());
  const auto column = static_cast<std::size_t>(Index.column());
  // Covers the placeholder row of an empty table and rows shorter than the headers: both show
  // empty text.
  if (row >= table_.Rows.size() || column >= table_.Rows[row].size())
    return QString();
  return QString::fromStdString(ClipboardCellText(table_.Rows[row][column], separator_));
}

QVariant tResultsGridModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  // Row headers and the other roles keep Qt's defaults, such as row numbers counted from 1.
  if (Role != Qt::DisplayRole || Orientation != Qt::Horizontal || Section < 0 ||
      Section >= static_cast<int>(headers_.size()))
    return QAbstractTableModel::headerData(Section, Orientation, Role);
  return QString::fromStdString(headers_[static_cast<std::size_t>(Section)]);
}

int ResultsColumnWidth(const QTableView &View, const QString &Text) {
  // The item view's text margins on both sides and the grid line.
  const int margin = View.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &View) + 1;
  // With a style margin of 3, margin is 4 and a text 50 pixels wide gets 50 + 8 + 2 = 60.
  return View.fontMetrics().horizontalAdvance(Text) + 2 * margin + 2;
}

// The view is the model's parent and deletes it; setModel() alone would not take ownership.
tResultsGrid::tResultsGrid(tResultsView *View) : view_(View), model_(new tResultsGridModel(View)) {
  view_->setModel(model_);
}

void tResultsGrid::Fit(int Column, const std::string &Text) {
  if (const int needed = ResultsColumnWidth(*view_, QString::fromStdString(Text)); needed > view_->columnWidth(Column))
    view_->setColumnWidth(Column, needed);
}

void tResultsGrid::SetTable(const tTable &Table, const std::vector<std::string> &Headers, char Separator) {
  // The former value is restored at the end instead of false, so a call made during another update
  // does not end that update's mark.
  const bool was = std::exchange(updating_, true);
  model_->SetTable(Table, Headers, Separator);
  // Wide enough for any coordinate and any value from the start, so that
  // columns don't jump while the user works; wider where a text needs it.
  for (int col = 0; col < static_cast<int>(Headers.size()); ++col) {
    // Sets the width outright, so widening done for the previous table is dropped before Fit()
    // widens again.
    view_->setColumnWidth(col,
                          ResultsColumnWidth(*view_, col < 2 ? QStringLiteral("00000") : QStringLiteral("65535.00")));
    Fit(col, Headers[static_cast<std::size_t>(col)]);
  }
  // Only coordinates outgrow their column (means stay within 0 ... 65535):
  // the one with the most digits is measured, not every row.
  for (int col = 0; col < 2 && col < static_cast<int>(Headers.size()); ++col) {
    std::size_t longest = 0;
    const tTableCell *widest = nullptr;
    for (const tTableRow &row : Table.Rows)
      if (static_cast<std::size_t>(col) < row.size()) {
        // Length in characters stands in for width: of "999" and "12345" only the second is
        // measured in pixels. Empty texts never count, so widest stays null when the column has
        // none.
        const std::size_t length = ClipboardCellText(row[static_cast<std::size_t>(col)], Separator).size();
        if (length > longest) {
          longest = length;
          widest = &row[static_cast<std::size_t>(col)];
        }
      }
    if (widest)
      Fit(col, ClipboardCellText(*widest, Separator));
  }
  updating_ = was;
}

void tResultsGrid::SetRow(int Index, const tTableRow &Row, char Separator) {
  const bool was = std::exchange(updating_, true);
  model_->SetRow(Index, Row, Separator);
  // Checks the two coordinate columns only; the others already have room for "65535.00". A shorter
  // text leaves the width as it is.
  for (std::size_t col = 0; col < Row.size() && col < 2; ++col)
    Fit(static_cast<int>(col), ClipboardCellText(Row[col], Separator));
  updating_ = was;
}

int tResultsGrid::RowCount() const {
  // Adds the header row, so an empty table gives 2: the header and the placeholder row.
  return model_->rowCount() + 1;
}

int tResultsGrid::CurrentRow() const {
  const QModelIndex current = view_->selectionModel()->currentIndex();
  // 0, the header's number, stands for no current row.
  return current.isValid() ? current.row() + 1 : 0;
}

void tResultsGrid::SetCurrentRow(int Row) {
  const bool was = std::exchange(updating_, true);
  QItemSelectionModel *selection = view_->selectionModel();
  // Row 0 or one past the end removes both the selection and the current row. Row 3 selects model
  // row 2.
  if (Row < 1 || Row > model_->rowCount()) {
    selection->clear();
  } else {
    // Set on the selection model itself: the view would read the keys held
    // (Shift while a ROI is placed) and extend the selection.
    const QModelIndex index = model_->index(Row - 1, 0);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    view_->scrollTo(index);
  }
  updating_ = was;
}
