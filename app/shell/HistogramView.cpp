/*
 * Draws one channel's histogram with log-scaled bars and turns mouse drags on it into black
 * levels. Three free functions map between levels and pixel columns over one shared span, so bars,
 * line and drag agree on the range. The plot keeps the last state given to Show and paints from
 * it, rebuilding the cached bar image only when something other than the black level differs. A
 * drag never moves the line itself: it reports a level through a callback, and the line follows
 * once the owner calls Show with it.
 */
#include "HistogramView.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// Both ends count, so 100 ... 109 spans 10 levels and the full 16-bit range 65536, one more than
// 16 bits hold. A reversed range gives 1, which keeps the divisions by the span valid.
std::uint64_t LevelSpan(std::uint16_t MinLevel, std::uint16_t MaxLevel) {
  return MaxLevel >= MinLevel ? std::uint64_t{MaxLevel} - MinLevel + 1 : 1;
}

// The bars' colour of each slot, Green, Red, Blue.
const QColor BarColors[3] = {QColor(0, 150, 0), QColor(200, 0, 0), QColor(0, 0, 220)};

} // namespace

// Column c takes the level offsets from c * span / columns up to the next column's start, so no
// level is dropped or counted twice while there are at least as many levels as columns. Ten levels
// in 4 columns split at 0, 2, 5 and 7, giving 2, 3, 2 and 3 levels. Two levels in 4 columns repeat
// each level twice.
std::vector<std::uint64_t> HistogramColumns(const tHistogram &Histogram, std::uint16_t MinLevel, std::uint16_t MaxLevel,
                                            int Columns) {
  std::vector<std::uint64_t> counts(static_cast<std::size_t>(std::max(Columns, 0)), 0);
  if (Columns <= 0)
    return counts;
  const std::uint64_t span = LevelSpan(MinLevel, MaxLevel);
  const auto columns = static_cast<std::uint64_t>(Columns);
  for (std::uint64_t c = 0; c < columns; ++c) {
    const std::uint64_t first = c * span / columns;
    // Fewer levels than columns: a column shows the level it lies on.
    const std::uint64_t last = std::max((c + 1) * span / columns, first + 1);
    std::uint64_t sum = 0;
    for (std::uint64_t level = first; level < last; ++level)
      sum += Histogram[static_cast<std::size_t>(MinLevel + level)];
    counts[static_cast<std::size_t>(c)] = sum;
  }
  return counts;
}

// Rounds up, the inverse of the column starts above: with 10 levels in 4 columns, offset 5 gives
// (20 + 9) / 10 = 2, the column starting at 5. An offset capped at the span gives Columns itself,
// so a caller that draws must limit the result.
int ColumnOfLevel(std::uint32_t Level, std::uint16_t MinLevel, std::uint16_t MaxLevel, int Columns) {
  if (Level <= MinLevel || Columns <= 0)
    return 0;
  const std::uint64_t span = LevelSpan(MinLevel, MaxLevel);
  const std::uint64_t offset = std::min<std::uint64_t>(Level - MinLevel, span);
  // The first column whose range starts at or after the level.
  return static_cast<int>((offset * static_cast<std::uint64_t>(Columns) + span - 1) / span);
}

// Rounds to the nearest level: X = 2 with 10 levels in 4 columns gives (20 + 2) / 4 = 5. The cap
// at span - 1 keeps the result within MaxLevel, and the early return keeps a negative X out of the
// unsigned arithmetic.
std::uint16_t LevelAtColumn(int X, std::uint16_t MinLevel, std::uint16_t MaxLevel, int Columns) {
  if (X <= 0 || Columns <= 0)
    return MinLevel;
  const std::uint64_t span = LevelSpan(MinLevel, MaxLevel);
  const auto columns = static_cast<std::uint64_t>(Columns);
  const std::uint64_t offset =
      std::min<std::uint64_t>((static_cast<std::uint64_t>(X) * span + columns / 2) / columns, span - 1);
  return static_cast<std::uint16_t>(MinLevel + offset);
}

// ---- The plot ---------------------------------------------------------------------

tHistogramPlot::tHistogramPlot(QWidget *Parent) : QWidget(Parent) {
  setObjectName("HistogramPlot");
  setFocusPolicy(Qt::NoFocus);
  // Qt skips erasing the background, so paintEvent has to cover the frame and the whole inner area
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumHeight(60);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setToolTip("Drag the line to set the background percentage");
}

void tHistogramPlot::Show(const tHistogramShown &Shown) {
  tHistogramShown shown = Shown;
  // The widget's own size replaces the caller's, so callers need not fill it in and the comparison
  // never fails on it.
  shown.Width = width();
  shown.Height = height();
  if (shown == shown_)
    return;
  shown_ = shown;
  setCursor(shown_.Loaded ? Qt::SizeHorCursor : Qt::ArrowCursor);
  update();
}

QRect tHistogramPlot::PlotArea() const {
  return rect().adjusted(1, 1, -1, -1);
}

int tHistogramPlot::LineX() const {
  if (!shown_.Loaded)
    return -1;
  const QRect area = PlotArea();
  const int column = ColumnOfLevel(shown_.BackgroundLevel, shown_.MinLevel, shown_.MaxLevel, area.width());
  return area.left() + std::min(column, area.width() - 1);
}

void tHistogramPlot::RenderBars() {
  const QRect area = PlotArea();
  bars_ = QImage(area.size(), QImage::Format_RGB32);
  bars_.fill(palette().color(QPalette::Base));
  // Recorded before the early returns, so a plot left blank also counts as rendered.
  barsOf_ = shown_;
  if (!shown_.Loaded || !shown_.Histogram || area.isEmpty())
    return;
  const std::vector<std::uint64_t> counts =
      HistogramColumns(*shown_.Histogram, shown_.MinLevel, shown_.MaxLevel, area.width());
  const std::uint64_t highest = *std::max_element(counts.begin(), counts.end());
  if (highest == 0)
    return;
  // Log counts: a level held by a few samples still shows beside the peak.
  const double scale = std::log1p(static_cast<double>(highest));
  QPainter painter(&bars_);
  painter.setPen(BarColors[std::clamp(shown_.Channel, 0, 2)]);
  const int h = area.height();
  for (int x = 0; x < area.width(); ++x) {
    const std::uint64_t count = counts[static_cast<std::size_t>(x)];
    if (count == 0)
      continue;
    // With a peak of 999 and 90 pixels of height, a count of 9 gives log 10 / log 1000 = 1/3, a
    // bar of 30 pixels. The minimum of 1 keeps rare levels visible.
    const int bar = std::max(1, static_cast<int>(std::lround(std::log1p(static_cast<double>(count)) / scale * h)));
    painter.drawLine(x, h - 1, x, h - bar);
  }
}

void tHistogramPlot::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
  const QRect area = PlotArea();
  tHistogramShown barsKey = shown_;
  // Evens out the black level before comparing, so dragging the line reuses the bars.
  barsKey.BackgroundLevel = barsOf_.BackgroundLevel;
  if (bars_.isNull() || !(barsKey == barsOf_))
    RenderBars();
  painter.drawImage(area.topLeft(), bars_);
  if (!shown_.Loaded) {
    painter.setPen(palette().color(QPalette::Text));
    painter.drawText(area, Qt::AlignCenter, "No image");
    return;
  }
  // The background's share: everything left of the line.
  const int line = LineX();
  painter.fillRect(QRect(area.left(), area.top(), line - area.left(), area.height()), QColor(0, 0, 0, 60));
  painter.setPen(QPen(palette().color(QPalette::Text), 2));
  painter.drawLine(line, area.top(), line, area.bottom());
}

void tHistogramPlot::resizeEvent(QResizeEvent *Event) {
  QWidget::resizeEvent(Event);
  // Makes the next paint see a size that differs from the cached bars and render them again.
  shown_.Width = width();
  shown_.Height = height();
}

void tHistogramPlot::DragTo(int X) {
  if (!shown_.Loaded)
    return;
  const QRect area = PlotArea();
  // A drag past either edge stays at the first or last column; the inner max keeps the clamp's
  // bounds in order when the plot has no width.
  const int x = std::clamp(X - area.left(), 0, std::max(area.width() - 1, 0));
  if (x == draggedX_)
    return;
  draggedX_ = x;
  if (OnLevelDragged)
    OnLevelDragged(LevelAtColumn(x, shown_.MinLevel, shown_.MaxLevel, area.width()));
}

void tHistogramPlot::mousePressEvent(QMouseEvent *Event) {
  if (Event->button() != Qt::LeftButton || !shown_.Loaded) {
    QWidget::mousePressEvent(Event);
    return;
  }
  dragging_ = true;
  // No clamped column equals -1, so a press reports its level even where the previous drag ended.
  draggedX_ = -1;
  DragTo(Event->position().toPoint().x());
}

void tHistogramPlot::mouseMoveEvent(QMouseEvent *Event) {
  if (dragging_)
    DragTo(Event->position().toPoint().x());
}

void tHistogramPlot::mouseReleaseEvent(QMouseEvent *Event) {
  if (Event->button() == Qt::LeftButton && dragging_) {
    // Reports the final position if no move event did; an unchanged column is not reported twice.
    DragTo(Event->position().toPoint().x());
    dragging_ = false;
  }
}

// ---- The panel --------------------------------------------------------------------

tHistogramView::tHistogramView(QWidget *Parent) : QWidget(Parent) {
  setObjectName("HistogramView");
  setFocusPolicy(Qt::NoFocus);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  auto *row = new QHBoxLayout;
  row->setContentsMargins(2, 0, 2, 0);
  auto *label = new QLabel("Histogram", this);
  label->setObjectName("lbHistogram");
  channelBox_ = new QComboBox(this);
  channelBox_->setObjectName("cbHistogram");
  // The order matters: the index chosen here is the channel slot, which also picks the bar colour.
  channelBox_->addItems({"Green", "Red", "Blue"});
  // A choice, not a box to type in: the arrow keys stay with the ROIs.
  channelBox_->setFocusPolicy(Qt::NoFocus);
  channelBox_->setToolTip("The channel whose histogram is shown");
  row->addWidget(label);
  row->addWidget(channelBox_);
  row->addStretch(1);
  layout->addLayout(row);
  plot_ = new tHistogramPlot(this);
  layout->addWidget(plot_, 1);
  // Connected after the items are added, since filling the empty box selects its first entry and
  // would signal a change.
  connect(channelBox_, &QComboBox::currentIndexChanged, this, [this](int Index) {
    if (OnChannelChosen)
      OnChannelChosen(Index);
  });
}

int tHistogramView::Channel() const {
  // A box with no current entry has index -1, which is read as the first slot.
  return std::max(channelBox_->currentIndex(), 0);
}
