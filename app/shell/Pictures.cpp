/*
 * Draws the program's small pictures with vector commands, so no image files are loaded here.
 * FillPictures tops up an image list, MakePicture renders one index at several pixel sizes, and
 * DrawPicture picks the drawing function for that index. The drawing functions work in a square of
 * 32 by 32 units, and the painter's scale turns units into pixels. Helpers such as Tile, Magnifier
 * and Clipboard leave their pen and brush set on the shared painter, so what is drawn after them
 * sets its own or knowingly continues with theirs. DrawPicture saves and restores the painter
 * around it all.
 */
#include "Pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "qvActions.h"

namespace {

const QColor GreenChannel(40, 180, 60);
const QColor RedChannel(220, 45, 45);
const QColor BlueChannel(45, 100, 230);
const QColor Outline(60, 60, 60);
const QColor RoiYellow(255, 220, 0);

// Channels are 0 green, 1 red and 2 blue; any other number also gives blue.
QColor ChannelColour(int channel) {
  switch (channel) {
  case 0:
    return GreenChannel;
  case 1:
    return RedChannel;
  default:
    return BlueChannel;
  }
}

// The width is in drawing units and grows with the painter's scale: 1.5 becomes 3 pixels at scale
// 2. Round joins and caps lengthen a line by half its width at both ends.
QPen Pen(const QColor &colour, qreal width = 1.5) {
  QPen pen(colour, width);
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  return pen;
}

/// A small dark micrograph tile: the ground that ROI and mask pictures draw on.
void Tile(QPainter &p, const QRectF &r = QRectF(2.5, 2.5, 27, 27)) {
  // The gradient runs between the corners of r itself, so the shading follows whatever rectangle
  // is passed. In the default, the half units put a pen of width 1 exactly between 2 and 3, which
  // keeps the frame crisp at scale 1.
  QLinearGradient ground(r.topLeft(), r.bottomRight());
  ground.setColorAt(0, QColor(70, 70, 80));
  ground.setColorAt(1, QColor(20, 20, 28));
  p.setPen(Pen(Outline, 1));
  p.setBrush(ground);
  p.drawRoundedRect(r, 3, 3);
}

/// A sheet tinted with the channel's colour, coming out of an open folder.
void LoadPicture(QPainter &p, int channel) {
  const QColor colour = ChannelColour(channel);
  QLinearGradient sheet(QPointF(0, 3), QPointF(0, 20));
  sheet.setColorAt(0, colour.lighter(150));
  sheet.setColorAt(1, colour);
  p.setPen(Pen(colour.darker(160), 1));
  p.setBrush(sheet);
  // The sheet goes first: the front of the folder, painted last, hides it from y 15.5 down and
  // makes it look tucked in.
  p.drawRect(QRectF(9.5, 2.5, 17, 18));
  // The back and the front of the folder.
  p.setPen(Pen(QColor(150, 110, 30), 1));
  p.setBrush(QColor(230, 185, 80));
  QPainterPath back;
  back.moveTo(2.5, 29.5);
  back.lineTo(2.5, 9.5);
  back.lineTo(10.5, 9.5);
  back.lineTo(12.5, 12.5);
  back.lineTo(7, 12.5);
  back.lineTo(7, 29.5);
  back.closeSubpath();
  p.drawPath(back);
  QPainterPath front;
  front.moveTo(2.5, 29.5);
  front.lineTo(7.5, 15.5);
  front.lineTo(30, 15.5);
  front.lineTo(25.5, 29.5);
  front.closeSubpath();
  QLinearGradient face(QPointF(0, 15), QPointF(0, 30));
  face.setColorAt(0, QColor(250, 215, 120));
  face.setColorAt(1, QColor(225, 170, 60));
  p.setBrush(face);
  p.drawPath(front);
}

/// An eye whose iris has the channel's colour.
void ShowPicture(QPainter &p, int channel) {
  const QColor colour = ChannelColour(channel);
  QPainterPath eye;
  eye.moveTo(2, 16);
  // A quadratic curve gets halfway to its control point, so the lids peak at y 8.5 and 23.5. The
  // iris below spans y 9 to 23 and just fits between them.
  eye.quadTo(16, 1, 30, 16);
  eye.quadTo(16, 31, 2, 16);
  p.setPen(Pen(Outline, 1.5));
  p.setBrush(Qt::white);
  p.drawPath(eye);
  QRadialGradient iris(QPointF(16, 16), 7);
  iris.setColorAt(0, colour.lighter(140));
  iris.setColorAt(1, colour.darker(120));
  p.setPen(Pen(colour.darker(170), 1));
  p.setBrush(iris);
  p.drawEllipse(QPointF(16, 16), 7, 7);
  // Without an outline, the pupil and the highlight keep their exact radii.
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawEllipse(QPointF(16, 16), 3, 3);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(18, 13.5), 1.5, 1.5);
}

void RoiShapePicture(QPainter &p, bool square) {
  Tile(p);
  p.setPen(Pen(RoiYellow, 2));
  // Tile leaves its gradient as the brush; without this reset the shape would be filled and hide
  // the ground.
  p.setBrush(Qt::NoBrush);
  if (square)
    p.drawRect(QRectF(8, 8, 16, 16));
  else
    p.drawEllipse(QPointF(16, 16), 8.5, 8.5);
  p.setPen(Pen(RoiYellow, 1.5));
  p.drawLine(QPointF(16, 14), QPointF(16, 18));
  p.drawLine(QPointF(14, 16), QPointF(18, 16));
}

// Draws a mouse pointer whose hot point is tip; the other corners are fractions of size. With tip
// (19, 15) and size 13 it reaches x 29.4 and y 29.3, still inside the 32 units.
void Arrow(QPainter &p, QPointF tip, qreal size) {
  QPainterPath cursor;
  cursor.moveTo(tip);
  cursor.lineTo(tip + QPointF(0, size));
  cursor.lineTo(tip + QPointF(size * 0.28, size * 0.74));
  cursor.lineTo(tip + QPointF(size * 0.5, size * 1.1));
  cursor.lineTo(tip + QPointF(size * 0.66, size * 1.02));
  cursor.lineTo(tip + QPointF(size * 0.46, size * 0.66));
  cursor.lineTo(tip + QPointF(size * 0.8, size * 0.66));
  cursor.closeSubpath();
  p.setPen(Pen(Qt::black, 1));
  p.setBrush(Qt::white);
  p.drawPath(cursor);
}

/// A dashed selection over a micrograph, with the pointer that drags it.
void SelectBackgroundPicture(QPainter &p) {
  Tile(p);
  QPen ants(Qt::white, 1.5, Qt::DashLine);
  // Dash lengths count in pen widths: 2 on and 2 off at width 1.5 are 3 units each, before the
  // caps lengthen the dashes.
  ants.setDashPattern({2, 2});
  p.setPen(ants);
  // Mostly transparent white, so the tile still shows through the selection.
  p.setBrush(QColor(255, 255, 255, 40));
  p.drawRect(QRectF(6, 6, 15, 12));
  Arrow(p, QPointF(19, 15), 13);
}

/// A grey-level ramp with a level mark, crossed out.
void NoBackgroundPicture(QPainter &p) {
  QLinearGradient ramp(QPointF(3, 0), QPointF(29, 0));
  ramp.setColorAt(0, Qt::black);
  ramp.setColorAt(1, Qt::white);
  p.setPen(Pen(Outline, 1));
  p.setBrush(ramp);
  p.drawRect(QRectF(3.5, 9.5, 25, 13));
  p.setPen(Pen(QColor(255, 150, 0), 2));
  p.drawLine(QPointF(10, 7), QPointF(10, 25));
  p.setPen(Pen(QColor(210, 20, 20), 3));
  // The ramp is still the brush here and would fill the circle, covering the ramp and its mark.
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(16, 16), 12, 12);
  // The ends lie 8.5 units from the centre on both axes, about 12 in all, so the bar meets the
  // circle of radius 12.
  p.drawLine(QPointF(7.5, 24.5), QPointF(24.5, 7.5));
}

/// A magnifier's handle and its glass, shaded from Centre to Rim.
void Magnifier(QPainter &p, const QColor &Centre, const QColor &Rim) {
  p.setPen(Pen(QColor(90, 60, 30), 5));
  // The handle starts just inside the rim, about 9.9 units from the centre of a glass of radius
  // 10, and the glass drawn afterwards covers that end.
  p.drawLine(QPointF(20, 20), QPointF(28, 28));
  // The gradient's centre lies up and left of the glass's own centre (13, 13), which gives an
  // off-centre highlight.
  QRadialGradient glass(QPointF(11, 10), 12);
  glass.setColorAt(0, Centre);
  glass.setColorAt(1, Rim);
  p.setPen(Pen(Outline, 2.5));
  p.setBrush(glass);
  p.drawEllipse(QPointF(13, 13), 10, 10);
}

/// A magnifier with a minus sign.
void ZoomHalfPicture(QPainter &p) {
  Magnifier(p, QColor(235, 245, 255), QColor(160, 200, 240));
  // Drawn with the pen Magnifier left behind, Outline at width 2.5; a change to that last pen
  // changes this sign too.
  p.drawLine(QPointF(8, 13), QPointF(18, 13));
}

/// A greenish magnifier with a plus or a minus sign.
void ZoomStepPicture(QPainter &p, bool in) {
  Magnifier(p, QColor(255, 255, 245), QColor(200, 225, 200));
  p.setPen(Pen(QColor(30, 120, 40), 3));
  p.drawLine(QPointF(8, 13), QPointF(18, 13));
  if (in)
    p.drawLine(QPointF(13, 8), QPointF(13, 18));
}

/// A window whose corners four arrows reach out to.
void ZoomFitPicture(QPainter &p) {
  p.setPen(Pen(Outline, 1));
  p.setBrush(QColor(235, 240, 250));
  p.drawRect(QRectF(2.5, 4.5, 27, 23));
  p.setBrush(QColor(70, 110, 200));
  p.drawRect(QRectF(2.5, 4.5, 27, 4));
  p.setPen(Pen(QColor(30, 120, 40), 2));
  const QPointF middle(16, 18);
  for (const QPointF corner : {QPointF(6, 11), QPointF(26, 11), QPointF(6, 25), QPointF(26, 25)}) {
    // The shaft starts 35% of the way from the middle to the corner. For corner (6, 11) that is
    // (12.5, 15.55), and the two barbs run back from the corner to (9.5, 11) and (6, 13.45).
    const QPointF toward = middle + (corner - middle) * 0.35;
    p.drawLine(toward, corner);
    const QPointF back = (middle - corner) * 0.35;
    p.drawLine(corner, corner + QPointF(back.x(), 0));
    p.drawLine(corner, corner + QPointF(0, back.y()));
  }
}

/// "1:1" on a pixel grid: one image pixel to one screen pixel.
void ZoomActualPicture(QPainter &p) {
  Tile(p);
  QFont font = p.font();
  // A size in pixels counts in drawing units here, so the text scales with the picture and does
  // not depend on the device's resolution, as a point size would.
  font.setPixelSize(13);
  font.setBold(true);
  p.setFont(font);
  p.setPen(QColor(255, 255, 255));
  p.drawText(QRectF(2.5, 2.5, 27, 27), Qt::AlignCenter, "1:1");
}

// Draws the board, a sheet inset within it and a clip across its top edge. Callers write on the
// sheet afterwards, with a pen of their own; for a board at (5.5, 3.5) of 21 by 26 the sheet
// covers x 8.5 to 23.5 and y 7.5 to 27.5.
void Clipboard(QPainter &p, const QRectF &board) {
  p.setPen(Pen(QColor(110, 70, 30), 1));
  p.setBrush(QColor(190, 140, 80));
  p.drawRoundedRect(board, 2, 2);
  const QRectF paper = board.adjusted(3, 4, -3, -2);
  p.setPen(Pen(QColor(150, 150, 150), 1));
  p.setBrush(Qt::white);
  p.drawRect(paper);
  p.setPen(Pen(QColor(90, 90, 90), 1));
  p.setBrush(QColor(200, 200, 200));
  p.drawRoundedRect(QRectF(board.center().x() - 4, board.top() - 1.5, 8, 4), 1, 1);
}

/// Rows of a table on a clipboard.
void CopyResultsPicture(QPainter &p) {
  const QRectF board(5.5, 3.5, 21, 26);
  Clipboard(p, board);
  p.setPen(Pen(QColor(70, 110, 200), 1.2));
  for (int row = 0; row < 5; ++row) {
    const qreal y = 11 + row * 3.5;
    p.drawLine(QPointF(10, y), QPointF(13, y));
    p.drawLine(QPointF(15, y), QPointF(22, y));
  }
}

/// An open door and an arrow leaving through it.
void ExitPicture(QPainter &p) {
  p.setPen(Pen(Outline, 1));
  p.setBrush(QColor(120, 80, 40));
  p.drawRect(QRectF(4.5, 3.5, 14, 25));
  QPainterPath leaf;
  leaf.moveTo(4.5, 3.5);
  leaf.lineTo(12.5, 6.5);
  leaf.lineTo(12.5, 31);
  leaf.lineTo(4.5, 28.5);
  leaf.closeSubpath();
  p.setBrush(QColor(200, 150, 90));
  p.drawPath(leaf);
  p.setBrush(Qt::black);
  p.drawEllipse(QPointF(10.5, 18), 1, 1);
  p.setPen(Pen(QColor(30, 150, 50), 3));
  // The shaft ends at x 27, short of the tip at 30.5, so its round cap stays hidden under the
  // head.
  p.drawLine(QPointF(16, 16), QPointF(27, 16));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(30, 150, 50));
  QPainterPath head;
  head.moveTo(30.5, 16);
  head.lineTo(24, 10.5);
  head.lineTo(24, 21.5);
  head.closeSubpath();
  p.drawPath(head);
}

// Both white strokes come before both red ones; otherwise the second white stroke would cut
// through the first red one. The white shows 1 unit wide on either side. With centre 23 and half 6
// the cross reaches 31.75, just inside the picture.
void RedCross(QPainter &p, const QPointF &centre, qreal half) {
  p.setPen(Pen(Qt::white, 5.5));
  p.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
  p.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
  p.setPen(Pen(QColor(210, 20, 20), 3.5));
  p.drawLine(centre + QPointF(-half, -half), centre + QPointF(half, half));
  p.drawLine(centre + QPointF(-half, half), centre + QPointF(half, -half));
}

/// A three-colour picture, crossed out.
void CloseImagePicture(QPainter &p) {
  p.setPen(Pen(Outline, 1));
  p.setBrush(Qt::black);
  p.drawRect(QRectF(2.5, 4.5, 24, 20));
  p.setPen(Qt::NoPen);
  // The channel colours are written out again here to add an alpha of 200, which lets overlapping
  // discs blend; changing the constants above does not change these.
  p.setBrush(QColor(40, 180, 60, 200));
  p.drawEllipse(QPointF(10, 13), 5, 5);
  p.setBrush(QColor(220, 45, 45, 200));
  p.drawEllipse(QPointF(18, 11), 4, 4);
  p.setBrush(QColor(45, 100, 230, 200));
  p.drawEllipse(QPointF(15, 19), 4, 4);
  RedCross(p, QPointF(23, 23), 6);
}

/// Point ROIs, crossed out.
void ClearRoisPicture(QPainter &p) {
  Tile(p);
  p.setPen(Pen(RoiYellow, 1.5));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(10, 10), 5, 5);
  p.drawEllipse(QPointF(21, 12), 4, 4);
  p.drawRect(QRectF(7, 18, 8, 8));
  RedCross(p, QPointF(22, 22), 6);
}

/// A histogram with the threshold found for it.
void AutoBackgroundPicture(QPainter &p) {
  p.setPen(Pen(Outline, 1));
  p.setBrush(QColor(245, 245, 245));
  p.drawRect(QRectF(2.5, 4.5, 27, 24));
  const qreal heights[] = {4, 14, 20, 16, 10, 7, 5, 4, 3, 3, 2, 2};
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(110, 110, 130));
  // The count must match the number of heights. Bars are 2 wide and stand on y 28, so the tallest,
  // 20, tops out at y 8, and the threshold line at x 16 falls between the sixth and seventh bars.
  for (int i = 0; i < 12; ++i)
    p.drawRect(QRectF(4 + i * 2, 28 - heights[i], 2, heights[i]));
  p.setPen(Pen(QColor(255, 140, 0), 2));
  p.drawLine(QPointF(16, 6), QPointF(16, 28));
  // A spark: the level is found, not chosen.
  p.setPen(Pen(QColor(230, 170, 0), 1.5));
  const QPointF spark(24, 10);
  p.drawLine(spark + QPointF(-4, 0), spark + QPointF(4, 0));
  p.drawLine(spark + QPointF(0, -4), spark + QPointF(0, 4));
  p.drawLine(spark + QPointF(-2.5, -2.5), spark + QPointF(2.5, 2.5));
  p.drawLine(spark + QPointF(-2.5, 2.5), spark + QPointF(2.5, -2.5));
}

/// Detected particles as a binary mask.
void ShowMaskPicture(QPainter &p) {
  p.setPen(Pen(Outline, 1));
  p.setBrush(Qt::black);
  p.drawRoundedRect(QRectF(2.5, 2.5, 27, 27), 3, 3);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 60, 60));
  p.drawEllipse(QPointF(9, 9), 3.5, 2);
  p.drawEllipse(QPointF(20, 8), 2, 3.5);
  p.drawEllipse(QPointF(23, 19), 3.5, 2);
  p.drawEllipse(QPointF(11, 21), 2.5, 4);
  p.drawEllipse(QPointF(17, 14), 2, 2);
  p.drawEllipse(QPointF(17, 25), 3, 1.5);
}

/// A cell outline with the adhesions inside it, and the clipboard they go to.
void ExportFaPicture(QPainter &p) {
  QPainterPath cell;
  cell.moveTo(4, 12);
  cell.cubicTo(4, 3, 16, 1, 22, 5);
  cell.cubicTo(28, 9, 26, 17, 21, 20);
  // The last curve ends at the starting point (4, 12), so the outline closes without closeSubpath.
  cell.cubicTo(15, 24, 4, 22, 4, 12);
  p.setPen(Pen(RoiYellow.darker(130), 1.5));
  p.setBrush(QColor(40, 180, 60, 90));
  p.drawPath(cell);
  p.setPen(Qt::NoPen);
  p.setBrush(RedChannel);
  p.drawEllipse(QPointF(9, 8), 2.5, 1.3);
  p.drawEllipse(QPointF(20, 8), 1.3, 2.5);
  p.drawEllipse(QPointF(9, 16), 2, 1.3);
  p.drawEllipse(QPointF(15, 12), 1.5, 1.5);
  // Drawn after the cell and its spots, so the clipboard covers the cell's lower right corner.
  Clipboard(p, QRectF(18.5, 16.5, 12, 14));
  p.setPen(Pen(QColor(70, 110, 200), 1));
  p.drawLine(QPointF(22, 24), QPointF(27, 24));
  p.drawLine(QPointF(22, 27), QPointF(27, 27));
}

/// A curved arrow turning back (undo) or forward (redo).
void UndoRedoPicture(QPainter &p, bool Redo) {
  if (Redo) {
    // Together these map x to 32 - x, so the arrow's tip moves from 3 to 29. In the other order
    // the picture would land at negative x, out of sight. The mirroring stays on the painter until
    // DrawPicture restores it.
    p.translate(32, 0);
    p.scale(-1, 1);
  }
  QPainterPath arc;
  arc.moveTo(10, 12);
  arc.cubicTo(20, 6, 30, 12, 27, 21);
  arc.cubicTo(25, 26, 20, 27, 16, 27);
  p.setPen(Pen(QColor(40, 90, 170), 3));
  p.setBrush(Qt::NoBrush);
  p.drawPath(arc);
  QPolygonF head;
  head << QPointF(3, 13) << QPointF(13, 5) << QPointF(13, 20);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(40, 90, 170));
  p.drawPolygon(head);
}

} // namespace

// Draws picture Index at the painter's origin, in units of 1/32 of its side; the caller sets the
// scale. An index without a case draws nothing.
void DrawPicture(QPainter &Painter, int Index) {
  // Covers the render hint, pens, brushes, font and the mirroring in UndoRedoPicture, so the
  // caller gets its painter back unchanged.
  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing, true);
  switch (Index) {
  case 0:
  case 1:
  case 2:
    LoadPicture(Painter, Index);
    break;
  case 3:
  case 4:
  case 5:
    // Indexes 3 to 5 become channels 0 to 2: 4 gives 1, the red eye.
    ShowPicture(Painter, Index - 3);
    break;
  case 6:
    RoiShapePicture(Painter, false);
    break;
  case 7:
    RoiShapePicture(Painter, true);
    break;
  case 9:
    NoBackgroundPicture(Painter);
    break;
  case 10:
    ZoomHalfPicture(Painter);
    break;
  case 11:
    CopyResultsPicture(Painter);
    break;
  case 12:
    ExitPicture(Painter);
    break;
  case 13:
    CloseImagePicture(Painter);
    break;
  case 14:
    ClearRoisPicture(Painter);
    break;
  case 16:
    AutoBackgroundPicture(Painter);
    break;
  case 18:
    ExportFaPicture(Painter);
    break;
  case 21:
    ShowMaskPicture(Painter);
    break;
  case 26:
    SelectBackgroundPicture(Painter);
    break;
  case PictureZoomIn:
  case PictureZoomOut:
    ZoomStepPicture(Painter, Index == PictureZoomIn);
    break;
  case PictureZoomFit:
    ZoomFitPicture(Painter);
    break;
  case PictureZoomActual:
    ZoomActualPicture(Painter);
    break;
  case PictureUndo:
  case PictureRedo:
    UndoRedoPicture(Painter, Index == PictureRedo);
    break;
  default:
    break;
  }
  Painter.restore();
}

// Returns an icon holding pixmaps of 32, 40, 48, 64 and 96 pixels a side. An index that draws
// nothing still yields an icon, fully transparent.
QIcon MakePicture(int Index) {
  QIcon icon;
  // One rendering per common screen density, so no screen scales a bitmap.
  for (const qreal scale : {1.0, 1.25, 1.5, 2.0, 3.0}) {
    const int side = qRound(32 * scale);
    QPixmap pixmap(side, side);
    // A new pixmap's contents are undefined, so it must be cleared before the picture is drawn
    // over it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.scale(scale, scale);
    DrawPicture(painter, Index);
    // Painting must be over before the pixmap is handed to the icon.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

// Starts at the list's present count, so entries already there are kept and a list holding
// PictureCount or more gets nothing. Indexes without a drawing are added as well, which keeps list
// positions in step with picture numbers.
void FillPictures(tImageList &Images) {
  for (int index = Images.Count(); index < PictureCount; ++index)
    Images.Add(MakePicture(index));
}
