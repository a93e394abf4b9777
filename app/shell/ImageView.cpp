#include "ImageView.h"

#include <cmath>

#include <QMouseEvent>
#include <QPainter>

#include "qvROIInput.h"

namespace {

int ViewCoordinate(qreal value) {
  return static_cast<int>(std::floor(value));
}

} // namespace

tImageView::tImageView(QWidget *Parent) : QWidget(Parent) {
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  setMouseTracking(true);
}

void tImageView::SetPicture(const QImage &Picture) {
  canvas_ = Picture.copy();
  update();
}

void tImageView::ClearPicture() {
  canvas_ = QImage();
  update();
}

void tImageView::CapturePointer() {
  grabMouse();
}

void tImageView::ReleasePointer() {
  releaseMouse();
}

void tImageView::SetCursor(TCursor Cursor) {
  setCursor(CursorShapeOf(Cursor));
}

void tImageView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  if (canvas_.isNull()) {
    painter.fillRect(rect(), palette().color(QPalette::Window));
    return;
  }
  // The control stretches its picture, as the half-size view needs at 1 and 2x screens alike.
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  painter.drawImage(rect(), canvas_);
}

void tImageView::mousePressEvent(QMouseEvent *Event) {
  const TPointerInput input = PointerInputFromEvent(*Event);
  if (OnMouseDown)
    OnMouseDown(input.Button, input.Shift, ViewCoordinate(Event->position().x()),
                ViewCoordinate(Event->position().y()));
}

void tImageView::mouseDoubleClickEvent(QMouseEvent *Event) {
  mousePressEvent(Event);
}

void tImageView::mouseMoveEvent(QMouseEvent *Event) {
  const TPointerInput input = PointerInputFromEvent(*Event);
  if (OnMouseMove)
    OnMouseMove(input.Shift, ViewCoordinate(Event->position().x()), ViewCoordinate(Event->position().y()));
}

void tImageView::mouseReleaseEvent(QMouseEvent *Event) {
  const TPointerInput input = PointerInputFromEvent(*Event);
  if (OnMouseUp)
    OnMouseUp(input.Button, input.Shift, ViewCoordinate(Event->position().x()), ViewCoordinate(Event->position().y()));
}
