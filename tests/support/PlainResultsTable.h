#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "Measurements.h"

/// \brief The results table kept as plain cells, for tests of the
/// measurements. `CellWrites` counts SetCell calls.
class tPlainResultsTable : public tResultsTableView {
public:
  std::vector<std::vector<std::string>> Cells; // [row][col]
  int Row = 1;
  int ColCount = 0;
  int CellWrites = 0;

  void SetSize(int NewColCount, int NewRowCount) override {
    ColCount = std::max(NewColCount, 0);
    Cells.resize(static_cast<std::size_t>(std::max(NewRowCount, 0)));
    for (auto &cells : Cells)
      cells.resize(static_cast<std::size_t>(ColCount));
    // The grid keeps its current row among the data rows.
    Row = std::max(std::min(Row, RowCount() - 1), 1);
  }
  void SetCell(int Col, int CellRow, const std::string &Text) override {
    ++CellWrites;
    if (CellRow < 0 || CellRow >= RowCount() || Col < 0 || Col >= ColCount)
      return;
    Cells[static_cast<std::size_t>(CellRow)][static_cast<std::size_t>(Col)] = Text;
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
