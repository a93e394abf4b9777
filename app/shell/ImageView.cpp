/*
 * Shows a ready-scaled picture and sorts the mouse input on it. Pans and wheel turns are consumed
 * here and leave as scroll or zoom requests; other presses, moves and releases go to the pointer
 * handlers in view pixels. The view never moves the image itself: the owner answers a request by
 * calling ShowZoom of the scroll box, which places the view, its image area and the bars.
 */
#include "ImageView.h"

#include <cmath>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include "ViewZoom.h"
#include "qvROIInput.h"

namespace {

// Rounds down, not towards zero: -0.4 becomes -1 and stays outside, where a plain cast would give
// 0, the first pixel.
int ViewCoordinate(qreal value) {
  return static_cast<int>(std::floor(value));
}

/// One notch of a wheel.
constexpr int WheelNotch = 120;
/// View pixels a wheel line scrolls.
constexpr int WheelLine = 20;

} // namespace

tImageView::tImageView(QWidget *Parent) : QWidget(Parent) {
  // Qt no longer clears the background, so paintEvent must cover the whole control.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  // Moves arrive without a button held too.
  setMouseTracking(true);
}

QImage &tImageView::CanvasForRedraw() {
  // A canvas that shares its pixels is replaced as well, since painting on it would first copy
  // them all. A new canvas holds undefined pixels, so the caller must draw every one.
  if (canvas_.size() != size() || canvas_.format() != QImage::Format_RGB32 || !canvas_.isDetached())
    canvas_ = QImage(size(), QImage::Format_RGB32);
  update();
  return canvas_;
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
  // Remembered even during a pan, so that ShowPanCursor can bring back the latest one.
  roiCursor_ = CursorShapeOf(Cursor);
  if (!panning_ && !panKeyHeld_)
    setCursor(roiCursor_);
}

void tImageView::ShowPanCursor() {
  if (panning_)
    setCursor(Qt::ClosedHandCursor);
  else if (panKeyHeld_)
    setCursor(Qt::OpenHandCursor);
  else
    setCursor(roiCursor_);
}

// Letting go of the key does not end a running pan; only the release of the button that began it
// does.
void tImageView::SetPanKeyHeld(bool Held) {
  panKeyHeld_ = Held;
  ShowPanCursor();
}

void tImageView::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  // Pixel for pixel: the canvas is already at the view's scale.
  painter.drawImage(0, 0, canvas_);
  // The canvas can be smaller than the control until the next redraw. With a 500 x 400 control and
  // a 480 x 390 canvas, the right strip is 20 x 400 and the bottom one 480 x 10, so they meet
  // without overlap.
  const QColor ground = palette().color(QPalette::Window);
  if (canvas_.width() < width())
    painter.fillRect(QRect(canvas_.width(), 0, width() - canvas_.width(), height()), ground);
  if (canvas_.height() < height())
    painter.fillRect(QRect(0, canvas_.height(), canvas_.width(), height() - canvas_.height()), ground);
}

// The event's own button is masked out, because a press already lists it in buttons(). A right
// press beside the image thus counts only if, say, the left button is already down.
bool tImageView::OnImage(const QMouseEvent &Event) const {
  // Held buttons keep the pointer here, as holding it does.
  return imageArea_.contains(Event.position().toPoint()) || QWidget::mouseGrabber() == this ||
         (Event.buttons() & ~Event.button()) != Qt::NoButton;
}

void tImageView::mousePressEvent(QMouseEvent *Event) {
  // Other buttons pressed during a pan are swallowed, and so are their releases.
  if (panning_)
    return;
  if (Event->button() == Qt::MiddleButton || (Event->button() == Qt::LeftButton && panKeyHeld_)) {
    panning_ = true;
    panButton_ = Event->button();
    panFrom_ = Event->position().toPoint();
    ShowPanCursor();
    return;
  }
  if (!OnImage(*Event))
    return;
  const TPointerInput input = PointerInputFromEvent(*Event);
  if (OnMouseDown)
    OnMouseDown(input.Button, input.Shift, ViewCoordinate(Event->position().x()),
                ViewCoordinate(Event->position().y()));
}

// Qt sends this in place of the second press of a double click; without it the handlers would get
// a release with no press.
void tImageView::mouseDoubleClickEvent(QMouseEvent *Event) {
  mousePressEvent(Event);
}

void tImageView::PanTo(QPoint At) {
  // Measures from the last position, not from the start of the drag. From (100, 50) to (110, 45)
  // the pointer moved (10, -5), so the scroll is (-10, 5).
  const QPoint moved = At - panFrom_;
  panFrom_ = At;
  // The image follows the pointer.
  if (!moved.isNull() && OnScrollBy)
    OnScrollBy(-moved.x(), -moved.y());
}

void tImageView::mouseMoveEvent(QMouseEvent *Event) {
  if (panning_) {
    PanTo(Event->position().toPoint());
    return;
  }
  // With a button down, moves are passed on even beside the image, so a drag can leave it.
  if (Event->buttons() == Qt::NoButton && !OnImage(*Event))
    return;
  const TPointerInput input = PointerInputFromEvent(*Event);
  if (OnMouseMove)
    OnMouseMove(input.Shift, ViewCoordinate(Event->position().x()), ViewCoordinate(Event->position().y()));
}

void tImageView::mouseReleaseEvent(QMouseEvent *Event) {
  if (panning_) {
    if (Event->button() == panButton_) {
      // The pointer may have moved since the last move was reported.
      PanTo(Event->position().toPoint());
      panning_ = false;
      panButton_ = Qt::NoButton;
      ShowPanCursor();
    }
    return;
  }
  // The release of a button that started a pan before the pan ended.
  if (Event->button() == Qt::MiddleButton)
    return;
  const TPointerInput input = PointerInputFromEvent(*Event);
  if (OnMouseUp)
    OnMouseUp(input.Button, input.Shift, ViewCoordinate(Event->position().x()), ViewCoordinate(Event->position().y()));
}

void tImageView::wheelEvent(QWheelEvent *Event) {
  Event->accept();
  const QPoint angle = Event->angleDelta();
  if (Event->modifiers() & Qt::ControlModifier) {
    // Whole notches zoom; a fine wheel's small turns add up to one.
    wheelRest_ += angle;
    // Three turns of 40 add up to 120 and give one step; until then steps is 0 and the sum is
    // kept.
    const int turn = wheelRest_.y() != 0 ? wheelRest_.y() : wheelRest_.x();
    const int steps = turn / WheelNotch;
    if (steps == 0)
      return;
    wheelRest_ = QPoint();
    if (OnZoomAt)
      OnZoomAt(steps, ViewCoordinate(Event->position().x()), ViewCoordinate(Event->position().y()));
    return;
  }
  // A plain scroll drops the part of a notch gathered for zooming, so it cannot count towards a
  // later zoom.
  wheelRest_ = QPoint();
  // Devices that report no pixels fall back on the angle: with 3 lines per notch, a turn of 120
  // gives 120 * 60 / 120 = 60 pixels.
  QPoint distance = Event->pixelDelta();
  if (distance.isNull())
    distance = angle * (QApplication::wheelScrollLines() * WheelLine) / WheelNotch;
  // Shift turns the wheel sideways, whichever way the system reports it.
  if (Event->modifiers() & Qt::ShiftModifier)
    distance = QPoint(distance.y() != 0 ? distance.y() : distance.x(), 0);
  if (!distance.isNull() && OnScrollBy)
    OnScrollBy(-distance.x(), -distance.y());
}

// ---- the scroll box ----

tImageScrollBox::tImageScrollBox(QWidget *Parent) : QFrame(Parent) {
  setFrameShape(QFrame::NoFrame);
  view_ = new tImageView(this);
  horizontal_ = new QScrollBar(Qt::Horizontal, this);
  vertical_ = new QScrollBar(Qt::Vertical, this);
  corner_ = new QWidget(this);
  corner_->setAutoFillBackground(true);
  // The arrow keys belong to the selected ROI, not to scrolling.
  for (QWidget *part : {static_cast<QWidget *>(horizontal_), static_cast<QWidget *>(vertical_), corner_}) {
    part->setFocusPolicy(Qt::NoFocus);
    part->hide();
  }
  // Reports both positions whichever bar moved.
  auto scrolled = [this] {
    if (OnScrolled)
      OnScrolled(horizontal_->value(), vertical_->value());
  };
  connect(horizontal_, &QScrollBar::valueChanged, this, scrolled);
  connect(vertical_, &QScrollBar::valueChanged, this, scrolled);
}

int tImageScrollBox::ScrollBarExtent() const {
  return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
}

void tImageScrollBox::ShowZoom(const tViewZoom &Zoom) {
  const int extent = ScrollBarExtent();
  const int width = Zoom.VisibleWidth();
  const int height = Zoom.VisibleHeight();
  view_->setGeometry(0, 0, width, height);
  view_->SetImageSize(QSize(Zoom.ContentWidth(), Zoom.ContentHeight()));
  // The image's rectangle in view pixels, cut to the view. For a 400 x 300 view, content of 1000 x
  // 200 and a scroll of (150, 0), it is (0, 0, 400, 200); presses below row 199 are beside the
  // image.
  view_->SetImageArea(QRect(-Zoom.ScrollX(), -Zoom.ScrollY(), Zoom.ContentWidth(), Zoom.ContentHeight()) &
                      QRect(0, 0, width, height));
  auto show = [](QScrollBar *Bar, bool Shown, int Maximum, int Page, int Value, const QRect &Place) {
    // Keeps values set by the program from coming back through OnScrolled as if the user had moved
    // the bar.
    const QSignalBlocker quiet(Bar);
    // The range must precede the value, which Qt clamps to it.
    Bar->setRange(0, Maximum);
    Bar->setPageStep(Max(Page, 1));
    Bar->setSingleStep(WheelLine);
    Bar->setValue(Value);
    Bar->setGeometry(Place);
    Bar->setVisible(Shown);
  };
  show(horizontal_, Zoom.HorizontalBar(), Zoom.MaxScrollX(), width, Zoom.ScrollX(), QRect(0, height, width, extent));
  show(vertical_, Zoom.VerticalBar(), Zoom.MaxScrollY(), height, Zoom.ScrollY(), QRect(width, 0, extent, height));
  corner_->setGeometry(width, height, extent, extent);
  corner_->setVisible(Zoom.HorizontalBar() && Zoom.VerticalBar());
}

// With a handler set, placing the view is left to the layout it starts; without one, the view
// fills the box.
void tImageScrollBox::resizeEvent(QResizeEvent *) {
  if (OnAreaChanged)
    OnAreaChanged(width(), height(), ScrollBarExtent());
  else
    view_->setGeometry(rect());
}
