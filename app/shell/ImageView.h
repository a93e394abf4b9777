#pragma once

#include <functional>

#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QWidget>

#include "qvROI.h"

class QScrollBar;
class tViewZoom;

/// \brief The picture control that shows the composite with its ROIs
/// (`Image1`): the visible part of the zoomed image. It holds the picture the
/// ROI group paints on (view pixels, as large as the control), and turns Qt's
/// pointer events into the system's button, shift state and view coordinates
/// once, here.
///
/// Panning and zooming are its own: Ctrl+wheel zooms about the pointer, the
/// wheel scrolls (Shift+wheel sideways), and a drag with the middle button,
/// or with the left one while Space is held, moves the image. None of them
/// reaches the pointer handlers, so no pan adds, moves or deletes a ROI.
class tImageView : public QWidget, public tqvPointerSender {
  Q_OBJECT
public:
  explicit tImageView(QWidget *Parent = nullptr);

  /// The picture the ROI group paints on; view pixel (0, 0) is its (0, 0).
  QImage &Canvas() { return canvas_; }
  const QImage &Canvas() const { return canvas_; }
  /// A picture as large as the control to draw the whole view on.
  QImage &CanvasForRedraw();
  void ClearPicture();

  // Pointer handlers, in view pixels. Unset ones are skipped.
  std::function<void(TMouseButton Button, TShiftState Shift, int X, int Y)> OnMouseDown;
  std::function<void(TShiftState Shift, int X, int Y)> OnMouseMove;
  std::function<void(TMouseButton Button, TShiftState Shift, int X, int Y)> OnMouseUp;
  /// Zoom one step in (Steps > 0) or out about the view pixel (X, Y).
  std::function<void(int Steps, int X, int Y)> OnZoomAt;
  /// Scroll by (DX, DY) view pixels.
  std::function<void(int DX, int DY)> OnScrollBy;

  /// The part of the control that shows the image. Presses beside it are
  /// not the image's, unless the control holds the pointer.
  void SetImageArea(const QRect &Area) { imageArea_ = Area; }
  const QRect &ImageArea() const { return imageArea_; }
  /// The whole zoomed image's size in view pixels.
  void SetImageSize(const QSize &Size) { imageSize_ = Size; }
  const QSize &ImageSize() const { return imageSize_; }

  /// Space is held: a left drag pans. The window sees the key, whichever
  /// control has the focus.
  void SetPanKeyHeld(bool Held);

  // tqvPointerSender
  void CapturePointer() override;
  void ReleasePointer() override;
  void SetCursor(TCursor Cursor) override;

protected:
  void paintEvent(QPaintEvent *Event) override;
  void mousePressEvent(QMouseEvent *Event) override;
  void mouseDoubleClickEvent(QMouseEvent *Event) override;
  void mouseMoveEvent(QMouseEvent *Event) override;
  void mouseReleaseEvent(QMouseEvent *Event) override;
  void wheelEvent(QWheelEvent *Event) override;

private:
  void ShowPanCursor();
  void PanTo(QPoint At);

  bool OnImage(const QMouseEvent &Event) const;

  QImage canvas_;
  QRect imageArea_;
  QSize imageSize_;
  bool panKeyHeld_ = false;
  bool panning_ = false;
  Qt::MouseButton panButton_ = Qt::NoButton;
  QPoint panFrom_;
  /// The cursor the ROI group asked for, shown again after a pan.
  Qt::CursorShape roiCursor_ = Qt::ArrowCursor;
  /// Wheel turns below one notch, kept until they make one.
  QPoint wheelRest_;
};

/// \brief The scroll box `SBox`: `Image1` with the scroll bars the zoomed
/// image needs. Its size is the view area; the view's zoom decides which
/// bars show and how far they reach.
class tImageScrollBox : public QFrame {
  Q_OBJECT
public:
  explicit tImageScrollBox(QWidget *Parent = nullptr);

  tImageView *View() const { return view_; }
  QScrollBar *HorizontalBar() const { return horizontal_; }
  QScrollBar *VerticalBar() const { return vertical_; }
  int ScrollBarExtent() const;
  /// Shows the bars and places the view for the zoom's scale and position.
  void ShowZoom(const tViewZoom &Zoom);

  /// The box was resized: the new view area.
  std::function<void(int Width, int Height, int ScrollBarExtent)> OnAreaChanged;
  /// The user moved a scroll bar: the new scroll position.
  std::function<void(int X, int Y)> OnScrolled;

protected:
  void resizeEvent(QResizeEvent *Event) override;

private:
  tImageView *view_;
  QScrollBar *horizontal_;
  QScrollBar *vertical_;
  QWidget *corner_;
};
