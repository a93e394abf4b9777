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
                           HalfSize(),      ViewMarginWidth,  ViewMarginHeight};
  layout_ = ComputeViewLayout(input, Metrics, zoom_.Transform());
  if (layout_.Empty) {
    // The closed images' pictures need not be kept.
    composite_ = QImage();
    spare_ = QImage();
  }
  zoom_.SetImageSize(layout_.Empty ? 0 : Model.ImageWidth, layout_.Empty ? 0 : Model.ImageHeight);
  // Fitting keeps the window as the user sized it and fits the image to it.
  if (Hooks.ApplyLayout && (layout_.Empty || !zoom_.Fitting()))
    Hooks.ApplyLayout(layout_, Metrics);
  if (Hooks.SetView)
    Hooks.SetView(zoom_.Transform());
  ShowZoomState();
  if (layout_.Empty)
    return;
  Model.RefreshView();
}

void CompositeView::SetHalfSize(bool Value) {
  if (Hooks.SetZoomHalfChecked)
    Hooks.SetZoomHalfChecked(Value);
  if (Value == HalfSize())
    return;
  tViewUpdate update(Model);
  zoom_.ZoomTo(Value ? tZoomStep{1, 2} : tZoomStep{1, 1}, 0, 0);
  if (Hooks.SetView)
    Hooks.SetView(zoom_.Transform());
  LayoutView();
  if (Hooks.HasMeasurements && Hooks.HasMeasurements())
    Model.RefreshView();
}

void CompositeView::ShowZoomState() {
  if (Hooks.SetZoomHalfChecked)
    Hooks.SetZoomHalfChecked(HalfSize());
  if (Hooks.ShowZoom)
    Hooks.ShowZoom(zoom_);
}

void CompositeView::ZoomChanged(bool Changed) {
  if (!Changed)
    return;
  if (Hooks.SetView)
    Hooks.SetView(zoom_.Transform());
  ShowZoomState();
  Model.RefreshView();
}

void CompositeView::ZoomIn(std::int32_t AnchorX, std::int32_t AnchorY) {
  ZoomChanged(zoom_.ZoomIn(AnchorX, AnchorY));
}

void CompositeView::ZoomOut(std::int32_t AnchorX, std::int32_t AnchorY) {
  ZoomChanged(zoom_.ZoomOut(AnchorX, AnchorY));
}

void CompositeView::ActualSize(std::int32_t AnchorX, std::int32_t AnchorY) {
  ZoomChanged(zoom_.ZoomTo({1, 1}, AnchorX, AnchorY));
}

void CompositeView::FitToWindow() {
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
