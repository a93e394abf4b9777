#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QImage>
#include <QWidget>

#include "qvMathHistogram.h"

class QComboBox;

/// What the histogram shows of one channel slot. `Histogram` is borrowed
/// from the slot while it is loaded; `Image` names the loaded image (its
/// load), so that a new image of the same levels is drawn afresh.
struct tHistogramShown {
  int Channel = 0;
  bool Loaded = false;
  const tHistogram *Histogram = nullptr;
  std::uint16_t MinLevel = 0;
  std::uint16_t MaxLevel = 0;
  std::uint16_t BackgroundLevel = 0;
  std::uint64_t Image = 0;
  int Width = 0;
  int Height = 0;
  friend bool operator==(const tHistogramShown &, const tHistogramShown &) = default;
};

/// The sample counts of the levels MinLevel ... MaxLevel gathered into
/// `Columns` columns of equal level ranges (the last ones may take one level
/// less where the range does not divide).
std::vector<std::uint64_t> HistogramColumns(const tHistogram &Histogram, std::uint16_t MinLevel, std::uint16_t MaxLevel,
                                            int Columns);
/// The column at whose left edge the level lies, for Columns columns over
/// MinLevel ... MaxLevel; levels beyond the range give the first or past the last column.
int ColumnOfLevel(std::uint32_t Level, std::uint16_t MinLevel, std::uint16_t MaxLevel, int Columns);
/// The level whose left edge lies nearest to X, within MinLevel ... MaxLevel.
std::uint16_t LevelAtColumn(int X, std::uint16_t MinLevel, std::uint16_t MaxLevel, int Columns);

/// \brief The plot of one channel's histogram: log counts over the range
/// from its lowest to its highest level, the black level as a line with the
/// background's share (the samples below it) shaded. A left press and drag
/// places the line; the plot reports the level and leaves the percentage to
/// its owner. Drawn only when what it shows changes (Show) or its size does.
class tHistogramPlot : public QWidget {
public:
  explicit tHistogramPlot(QWidget *Parent = nullptr);
  /// Repaints only when Shown differs from what is on the screen.
  void Show(const tHistogramShown &Shown);
  const tHistogramShown &Shown() const { return shown_; }
  /// The column of the line in widget pixels; -1 while nothing is loaded.
  int LineX() const;
  /// A press or drag put the line at Level.
  std::function<void(std::uint16_t Level)> OnLevelDragged;

protected:
  void paintEvent(QPaintEvent *Event) override;
  void resizeEvent(QResizeEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;

private:
  QRect PlotArea() const;
  void DragTo(int X);
  void RenderBars();

  tHistogramShown shown_;
  /// The bars of the histogram at the plot's size; made again when the
  /// image, the channel or the size changes, not for a new black level.
  QImage bars_;
  tHistogramShown barsOf_;
  bool dragging_ = false;
  int draggedX_ = -1;
};

/// \brief The histogram panel under the results: the channel choice (Green,
/// Red, Blue) and the plot. Takes no keyboard focus.
class tHistogramView : public QWidget {
public:
  explicit tHistogramView(QWidget *Parent = nullptr);
  QComboBox *ChannelBox() const { return channelBox_; }
  tHistogramPlot *Plot() const { return plot_; }
  int Channel() const;
  /// The user chose another channel.
  std::function<void(int Channel)> OnChannelChosen;

private:
  QComboBox *channelBox_;
  tHistogramPlot *plot_;
};
