/*
 * Works out, from plain numbers and without touching a widget, how large the image control and the
 * window's client area should be and where the window's corner should lie.
 * CompositeView::LayoutView passes in the image size and zoom and hands the resulting layout to
 * its hook. The two functions share no state; both measure against a work area whose Right and
 * Bottom are exclusive.
 */
#include "ViewLayout.h"

tViewLayout ComputeViewLayout(const tLayoutInput &Input, const tLayoutMetrics &Metrics, const tqvViewTransform &View) {
  const std::int32_t workWidth = Metrics.WorkArea.Right - Metrics.WorkArea.Left;
  const std::int32_t workHeight = Metrics.WorkArea.Bottom - Metrics.WorkArea.Top;
  tViewLayout layout;
  if (Input.LoadCount == 0) {
    layout.Empty = true;
    layout.ControlWidth = 512;
    layout.ControlHeight = 256;
    layout.ClientHeight = Min(workHeight, 256 + Input.ViewMarginHeight);
    layout.ClientWidth = Min(workWidth, 512 + Input.ViewMarginWidth);
    layout.Scale = Input.HalfSize ? 0.5 : View.Scale();
    return layout;
  }
  layout.Empty = false;
  // Half size truncates, so an image 1025 wide gets a control of 512, and it adds no room for
  // scroll bars.
  if (Input.HalfSize) {
    layout.ControlWidth = Input.ImageWidth / 2;
    layout.ControlHeight = Input.ImageHeight / 2;
    layout.ClientHeight = Min(workHeight, layout.ControlHeight + Input.ViewMarginHeight);
    layout.ClientWidth = Min(workWidth, layout.ControlWidth + Input.ViewMarginWidth);
    layout.Scale = 0.5;
  } else {
    layout.ControlWidth = View.ContentLength(Input.ImageWidth);
    layout.ControlHeight = View.ContentLength(Input.ImageHeight);
    layout.ClientHeight =
        Min(workHeight, layout.ControlHeight + Input.ViewMarginHeight + Metrics.HorizontalScrollBarHeight);
    layout.ClientWidth = Min(workWidth, layout.ControlWidth + Input.ViewMarginWidth + Metrics.VerticalScrollBarWidth);
    layout.Scale = View.Scale();
  }
  return layout;
}

TPoint KeepOnWorkArea(const TRect &Frame, const TRect &WorkArea) {
  const std::int32_t workWidth = WorkArea.Right - WorkArea.Left;
  const std::int32_t workHeight = WorkArea.Bottom - WorkArea.Top;
  const std::int32_t width = Frame.Right - Frame.Left;
  const std::int32_t height = Frame.Bottom - Frame.Top;
  TPoint corner{Frame.Left, Frame.Top};
  // With a work area from 0 to 1080, a frame 300 high at 900 would end at 1200, so it moves to
  // 780. One higher than the area gets 0 from Max and starts at the area's top.
  if (corner.Y + height >= WorkArea.Bottom)
    corner.Y = WorkArea.Top + Max(0, workHeight - height);
  if (corner.X + width >= WorkArea.Right)
    corner.X = WorkArea.Left + Max(0, workWidth - width);
  return corner;
}
