#include "Overlay.h"

#include <QBuffer>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

const QColor AdhesionColour(0, 255, 255);
const QColor CellColour(255, 230, 0);
const QColor PointColour(255, 0, 255);
const QColor DisabledColour(150, 150, 150);

// The particle's own edge pixels: those with a 4-neighbour of another label
// (or the image's edge), so that the particle stays visible inside.
void OutlineAdhesions(QImage &picture, const tUInt16s &labels) {
  const int w = picture.width(), h = picture.height();
  if (labels.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
    return;
  const QRgb colour = AdhesionColour.rgb();
  auto at = [&](int x, int y) { return labels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + x]; };
  for (int y = 0; y < h; ++y) {
    auto *row = reinterpret_cast<QRgb *>(picture.scanLine(y));
    for (int x = 0; x < w; ++x) {
      const std::uint16_t label = at(x, y);
      if (label == 0)
        continue;
      const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1 || at(x - 1, y) != label ||
                        at(x + 1, y) != label || at(x, y - 1) != label || at(x, y + 1) != label;
      if (edge)
        row[x] = colour;
    }
  }
}

// A number with a dark halo, readable on any background.
void DrawNumber(QPainter &painter, QPointF at, int number, const QColor &colour) {
  QPainterPath path;
  path.addText(at, painter.font(), QString::number(number));
  painter.setPen(QPen(QColor(0, 0, 0), 3));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
  painter.fillPath(path, colour);
}

QPointF VertexMean(const tPoints &points) {
  double x = 0, y = 0;
  for (const TPoint &p : points) {
    x += p.X;
    y += p.Y;
  }
  const double n = points.empty() ? 1.0 : static_cast<double>(points.size());
  return {x / n, y / n};
}

} // namespace

QImage OverlayPicture(const tOverlayInput &Input) {
  QImage picture = Input.Composite.convertToFormat(QImage::Format_RGB32);
  OutlineAdhesions(picture, Input.Labels);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  QFont font = painter.font();
  font.setPixelSize(12);
  font.setBold(true);
  painter.setFont(font);
  // Pixel centres: image pixel (x, y) covers x ... x + 1.
  auto centre = [](const TPoint &p) { return QPointF(p.X + 0.5, p.Y + 0.5); };
  for (const tOverlayCell &cell : Input.Cells) {
    const QColor colour = cell.Enabled ? CellColour : DisabledColour;
    QPolygonF polygon;
    for (const TPoint &p : cell.Vertices)
      polygon << centre(p);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolygon(polygon);
    if (cell.Number > 0 && !cell.Vertices.empty())
      DrawNumber(painter, VertexMean(cell.Vertices), cell.Number, colour);
  }
  // Edges through pixel centres, so that they stay sharp.
  const double r = Input.PointSize;
  for (const tOverlayPoint &point : Input.Points) {
    const QColor colour = point.Enabled ? PointColour : DisabledColour;
    const QPointF c = centre(point.Centre);
    painter.setPen(QPen(colour, 1));
    painter.setBrush(Qt::NoBrush);
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    if (Input.SquarePoints)
      painter.drawRect(box);
    else
      painter.drawEllipse(box);
    if (point.Number > 0)
      DrawNumber(painter, QPointF(c.x() + r + 2, c.y() - r), point.Number, colour);
  }
  painter.end();
  return picture;
}

std::string PngBytes(const QImage &Picture) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (Picture.isNull() || !Picture.save(&buffer, "PNG"))
    throw EError("Failed to write results.\noverlay.png: the picture could not be encoded");
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}
