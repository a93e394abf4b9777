#pragma once

#include <functional>

#include <QImage>
#include <QWidget>

#include "qvROI.h"

/// \brief The picture control that shows the composite with its ROIs
/// (`Image1`). It holds the picture the ROI group paints on, stretches it to
/// its own size, and turns Qt's pointer events into the system's button,
/// shift state and view coordinates once, here.
class tImageView : public QWidget, public tqvPointerSender {
  Q_OBJECT
public:
  explicit tImageView(QWidget *Parent = nullptr);

  /// The picture the ROI group paints on, at view scale.
  QImage &Canvas() { return canvas_; }
  const QImage &Canvas() const { return canvas_; }
  /// Replaces the picture (a copy the view owns) and repaints.
  void SetPicture(const QImage &Picture);
  void ClearPicture();

  // Pointer handlers, in view pixels. Unset ones are skipped.
  std::function<void(TMouseButton Button, TShiftState Shift, int X, int Y)> OnMouseDown;
  std::function<void(TShiftState Shift, int X, int Y)> OnMouseMove;
  std::function<void(TMouseButton Button, TShiftState Shift, int X, int Y)> OnMouseUp;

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

private:
  QImage canvas_;
};
