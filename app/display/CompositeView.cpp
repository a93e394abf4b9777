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
    RenderCompositeImage(model_.Channels(), model_.ImageWidth(), model_.ImageHeight(), showMask_, composite_);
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
  RenderComposite();
  if (hooks_.ReadMetrics)
    metrics_ = hooks_.ReadMetrics();
  const tLayoutInput input{model_.LoadCount(), model_.ImageWidth(), model_.ImageHeight(),
                           halfSize_,          viewMarginWidth_,    viewMarginHeight_};
  layout_ = ComputeViewLayout(input, metrics_);
  if (layout_.Empty) {
    // The closed images' pictures need not be kept.
    composite_ = QImage();
    spare_ = QImage();
  }
  if (hooks_.ApplyLayout)
    hooks_.ApplyLayout(layout_, metrics_);
  if (layout_.Empty)
    return;
  if (hooks_.SetScale)
    hooks_.SetScale(layout_.Scale);
  model_.RefreshView();
}

void CompositeView::SetHalfSize(bool Value) {
  if (hooks_.SetZoomHalfChecked)
    hooks_.SetZoomHalfChecked(Value);
  if (Value == halfSize_)
    return;
  halfSize_ = Value;
  tViewUpdate update(model_);
  if (hooks_.SetScale)
    hooks_.SetScale(Value ? 0.5 : 1);
  LayoutView();
  if (hooks_.HasMeasurements && hooks_.HasMeasurements())
    model_.RefreshView();
}

bool CompositeView::IsChannelVisible(int Index) const {
  return model_.Channel(Index).Visible;
}

void CompositeView::SetChannelVisible(int Index, bool Value) {
  model_.SetChannelVisible(Index, Value);
}
