#include "CompositeView.h"

#include <utility>

CompositeView::CompositeView(ChannelModel &Model) : Model(Model) {
  Model.Hooks.RenderComposite = [this] { RenderComposite(); };
  Model.Hooks.LayoutView = [this] { LayoutView(); };
}

void CompositeView::RenderComposite() {
  if (Model.LoadCount == 0)
    return;
  auto handOver = [this] {
    if (Hooks.SetBackground)
      Hooks.SetBackground(composite_);
  };
  // The ROI group may still hold the last picture (at full size it keeps it
  // as it is); the one before is free by then. Taking turns spares fresh
  // memory, which costs more than the rendering.
  if (!composite_.isDetached())
    std::swap(composite_, spare_);
  try {
    RenderCompositeImage(Model.Channels, Model.ImageWidth, Model.ImageHeight, ShowMask, composite_);
  } catch (...) {
    handOver();
    throw;
  }
  handOver();
  Model.RefreshView();
}

void CompositeView::LayoutView() {
  // Rendering and the layout each refresh the view; the screen needs it once.
  tViewUpdate update(Model);
  RenderComposite();
  if (Hooks.ReadMetrics)
    Metrics = Hooks.ReadMetrics();
  const tLayoutInput input{Model.LoadCount, Model.ImageWidth, Model.ImageHeight,
                           HalfSize,        ViewMarginWidth,  ViewMarginHeight};
  layout_ = ComputeViewLayout(input, Metrics);
  if (layout_.Empty) {
    // The closed images' pictures need not be kept.
    composite_ = QImage();
    spare_ = QImage();
  }
  if (Hooks.ApplyLayout)
    Hooks.ApplyLayout(layout_, Metrics);
  if (layout_.Empty)
    return;
  if (Hooks.SetScale)
    Hooks.SetScale(layout_.Scale);
  Model.RefreshView();
}

void CompositeView::SetHalfSize(bool Value) {
  if (Hooks.SetZoomHalfChecked)
    Hooks.SetZoomHalfChecked(Value);
  if (Value == HalfSize)
    return;
  HalfSize = Value;
  tViewUpdate update(Model);
  if (Hooks.SetScale)
    Hooks.SetScale(Value ? 0.5 : 1);
  LayoutView();
  if (Hooks.HasMeasurements && Hooks.HasMeasurements())
    Model.RefreshView();
}

bool CompositeView::IsChannelVisible(int Index) const {
  return Model.Channels[Index].Visible;
}

void CompositeView::SetChannelVisible(int Index, bool Value) {
  TChannel &channel = Model.Channels[Index];
  if (Value == channel.Visible)
    return;
  channel.Visible = Value;
  if (channel.Controls)
    channel.Controls->SetShowChecked(Value);
  if (channel.Loaded)
    RenderComposite();
}
