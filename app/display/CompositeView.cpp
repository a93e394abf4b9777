#include "CompositeView.h"

#include <utility>

void CompositeView::RenderComposite() {
  if (model_.LoadCount() == 0)
    return;
  auto handOver = [this] {
    if (hooks_.SetBackground)
      hooks_.SetBackground(composite_);
  };
  // The ROI group may still hold the last picture (at full size it keeps it
  // as it is); the one before is free by then. Taking turns spares fresh
  // memory, which costs more than the rendering.
  if (!composite_.isDetached())
    std::swap(composite_, spare_);
  try {
    RenderCompositeImage(model_.Channels(), model_.ImageWidth(), model_.ImageHeight(), ShowMask(), composite_);
  } catch (...) {
    handOver();
    throw;
  }
  handOver();
  model_.RefreshView();
}

void CompositeView::LayoutView() {
  // Rendering and the layout each refresh the view; the screen needs it once.
  tViewUpdate update(model_);
  // Closed while fitting: there is no image to fit, and the next one is
  // laid out as the first one after start-up is.
  if (model_.LoadCount() == 0 && zoom_.Fitting()) {
    halfSize_ = true;
    zoom_.ZoomTo({1, 2}, 0, 0);
  }
  RenderComposite();
  if (hooks_.ReadMetrics)
    metrics_ = hooks_.ReadMetrics();
  const tLayoutInput input{model_.LoadCount(), model_.ImageWidth(), model_.ImageHeight(),
                           HalfSize(),         viewMarginWidth_,    viewMarginHeight_};
  layout_ = ComputeViewLayout(input, metrics_, zoom_.Transform());
  if (layout_.Empty) {
    // The closed images' pictures need not be kept.
    composite_ = QImage();
    spare_ = QImage();
  }
  zoom_.SetImageSize(layout_.Empty ? 0 : model_.ImageWidth(), layout_.Empty ? 0 : model_.ImageHeight());
  // Fitting keeps the window as the user sized it and fits the image to it.
  if (hooks_.ApplyLayout && (layout_.Empty || !zoom_.Fitting()))
    hooks_.ApplyLayout(layout_, metrics_);
  if (hooks_.SetView)
    hooks_.SetView(zoom_.Transform());
  ShowZoomState();
  if (layout_.Empty)
    return;
  model_.RefreshView();
}

void CompositeView::SetHalfSize(bool Value) {
  if (hooks_.SetZoomHalfChecked)
    hooks_.SetZoomHalfChecked(Value);
  if (Value == HalfSize())
    return;
  tViewUpdate update(model_);
  halfSize_ = Value;
  zoom_.ZoomTo(Value ? tZoomStep{1, 2} : tZoomStep{1, 1}, 0, 0);
  // Laid out again, the view shows the image from its first sample.
  zoom_.ScrollTo(0, 0);
  LayoutView();
  if (hooks_.HasMeasurements && hooks_.HasMeasurements())
    model_.RefreshView();
}

void CompositeView::ShowZoomState() {
  if (hooks_.SetZoomHalfChecked)
    hooks_.SetZoomHalfChecked(HalfSize());
  if (hooks_.ShowZoom)
    hooks_.ShowZoom(zoom_);
}

void CompositeView::ZoomChanged(bool Changed) {
  if (!Changed)
    return;
  if (hooks_.SetView)
    hooks_.SetView(zoom_.Transform());
  ShowZoomState();
  model_.RefreshView();
}

void CompositeView::ZoomIn(std::int32_t AnchorX, std::int32_t AnchorY) {
  halfSize_ = false;
  ZoomChanged(zoom_.ZoomIn(AnchorX, AnchorY));
}

void CompositeView::ZoomOut(std::int32_t AnchorX, std::int32_t AnchorY) {
  halfSize_ = false;
  ZoomChanged(zoom_.ZoomOut(AnchorX, AnchorY));
}

void CompositeView::ActualSize(std::int32_t AnchorX, std::int32_t AnchorY) {
  halfSize_ = false;
  ZoomChanged(zoom_.ZoomTo({1, 1}, AnchorX, AnchorY));
}

void CompositeView::FitToWindow() {
  halfSize_ = false;
  ZoomChanged(zoom_.FitToWindow());
}

void CompositeView::ScrollTo(std::int32_t X, std::int32_t Y) {
  ZoomChanged(zoom_.ScrollTo(X, Y));
}

void CompositeView::ScrollBy(std::int32_t DX, std::int32_t DY) {
  ZoomChanged(zoom_.ScrollBy(DX, DY));
}

void CompositeView::SetViewArea(std::int32_t Width, std::int32_t Height, std::int32_t ScrollBarExtent) {
  zoom_.SetArea(Width, Height, ScrollBarExtent);
  // The view has a new size to fill, whether the image moved or not.
  ZoomChanged(true);
}

bool CompositeView::IsChannelVisible(int Index) const {
  return model_.Channel(Index).Visible;
}

void CompositeView::SetChannelVisible(int Index, bool Value) {
  model_.SetChannelVisible(Index, Value);
}
