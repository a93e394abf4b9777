/*
 * Models a grid as a vector of text rows, with the headers in row 0 and table row i in row i + 1.
 * SetTable rebuilds everything and fills the data through SetRow, which also serves single-row
 * updates, so both add to one write counter. Until SetTable has run there are no rows, and SetRow
 * writes no cell.
 */
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "Measurements.h"

/// \brief The results table kept as plain cells, as the grid shows them,
/// for tests of the measurements. `CellWrites` counts the cells written.
class tPlainResultsTable : public tResultsTableView {
public:
  std::vector<std::vector<std::string>> Cells; // [row][col]
  int Row = 1;
  int ColCount = 0;
  int CellWrites = 0;
  char Separator = '.';

  void SetTable(const tTable &Table, const std::vector<std::string> &Headers, char NewSeparator) override {
    Separator = NewSeparator;
    ColCount = static_cast<int>(Headers.size());
    // An empty table still gets one blank data row: 0 rows make 2 grid rows, 3 make 4.
    Cells.assign(std::max<std::size_t>(Table.Rows.size(), 1) + 1,
                 std::vector<std::string>(static_cast<std::size_t>(ColCount)));
    Cells[0] = Headers;
    CellWrites += ColCount;
    for (std::size_t i = 0; i < Table.Rows.size(); ++i)
      SetRow(static_cast<int>(i), Table.Rows[i], Separator);
    // The blank row counts as written too: 5 columns give 10 writes, headers included.
    if (Table.Rows.empty())
      CellWrites += ColCount;
    // The grid keeps its current row among the data rows.
    Row = std::max(std::min(Row, RowCount() - 1), 1);
  }
  void SetRow(int Index, const tTableRow &Values, char NewSeparator) override {
    Separator = NewSeparator;
    const int row = Index + 1;
    if (row < 1 || row >= RowCount())
      return;
    // A short row leaves its remaining cells unchanged; surplus values are dropped.
    for (int col = 0; col < ColCount && col < static_cast<int>(Values.size()); ++col) {
      ++CellWrites;
      Cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] =
          ClipboardCellText(Values[static_cast<std::size_t>(col)], Separator);
    }
  }
  int RowCount() const override { return static_cast<int>(Cells.size()); }
  int CurrentRow() const override { return Row; }
  void SetCurrentRow(int NewRow) override { Row = NewRow; }
  std::string Cell(int Col, int CellRow) const {
    if (CellRow < 0 || CellRow >= RowCount() || Col < 0 || Col >= ColCount)
      return {};
    return Cells[static_cast<std::size_t>(CellRow)][static_cast<std::size_t>(Col)];
  }
};
