#include "CompositeView.h"

#include <utility>

bool CompositeView::RenderComposite(const ChannelModel &Channels, bool ShowMask) {
  if (Channels.LoadCount() == 0)
    return false;
  // The ROI group may still hold the last picture (at full size it keeps it
  // as it is); the one before is free by then. Taking turns spares fresh
  // memory, which costs more than the rendering.
  if (!composite_.isDetached())
    std::swap(composite_, spare_);
  RenderCompositeImage(Channels.Channels(), Channels.ImageWidth(), Channels.ImageHeight(), ShowMask, composite_);
  return true;
}

bool CompositeView::LayoutView(const ChannelModel &Channels, const tLayoutMetrics &Metrics) {
  // Closed while fitting: there is no image to fit, and the next one is
  // laid out as the first one after start-up is.
  if (Channels.LoadCount() == 0 && zoom_.Fitting()) {
    halfSize_ = true;
    zoom_.ZoomTo({1, 2}, 0, 0);
  }
  metrics_ = Metrics;
  const tLayoutInput input{Channels.LoadCount(), Channels.ImageWidth(), Channels.ImageHeight(),
                           HalfSize(),           viewMarginWidth_,      viewMarginHeight_};
  layout_ = ComputeViewLayout(input, metrics_, zoom_.Transform());
  if (layout_.Empty) {
    // The closed images' pictures need not be kept.
    composite_ = QImage();
    spare_ = QImage();
  }
  zoom_.SetImageSize(layout_.Empty ? 0 : Channels.ImageWidth(), layout_.Empty ? 0 : Channels.ImageHeight());
  // Fitting keeps the window as the user sized it and fits the image to it.
  return layout_.Empty || !zoom_.Fitting();
}

bool CompositeView::SetHalfSize(bool Value) {
  if (Value == HalfSize())
    return false;
  halfSize_ = Value;
  zoom_.ZoomTo(Value ? tZoomStep{1, 2} : tZoomStep{1, 1}, 0, 0);
  // Laid out again, the view shows the image from its first sample.
  zoom_.ScrollTo(0, 0);
  return true;
}

bool CompositeView::ZoomIn(std::int32_t AnchorX, std::int32_t AnchorY) {
  halfSize_ = false;
  return zoom_.ZoomIn(AnchorX, AnchorY);
}

bool CompositeView::ZoomOut(std::int32_t AnchorX, std::int32_t AnchorY) {
  halfSize_ = false;
  return zoom_.ZoomOut(AnchorX, AnchorY);
}

bool CompositeView::ActualSize(std::int32_t AnchorX, std::int32_t AnchorY) {
  halfSize_ = false;
  return zoom_.ZoomTo({1, 1}, AnchorX, AnchorY);
}

bool CompositeView::FitToWindow() {
  halfSize_ = false;
  return zoom_.FitToWindow();
}

bool CompositeView::ScrollTo(std::int32_t X, std::int32_t Y) {
  return zoom_.ScrollTo(X, Y);
}

bool CompositeView::ScrollBy(std::int32_t DX, std::int32_t DY) {
  return zoom_.ScrollBy(DX, DY);
}

bool CompositeView::SetViewArea(std::int32_t Width, std::int32_t Height, std::int32_t ScrollBarExtent) {
  zoom_.SetArea(Width, Height, ScrollBarExtent);
  return true;
}
