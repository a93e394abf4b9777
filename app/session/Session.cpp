#include "Session.h"

#include "FocalAdhesionInput.h"

tSession::tSession(tSessionFrontEnd &FrontEnd, tImageControl &Image1)
    : frontEnd_(FrontEnd), measure_(channels_, group_), pointer_(channels_, measure_, group_, Image1),
      display_(channels_) {
  // The look of the ROIs: a click on an edge of a selected outline inserts
  // a vertex; the selection is yellow, disabled ROIs dark grey.
  group_.AllowPointInsert = true;
  group_.SetSelectionColor(0x00FFFF);
  group_.SetDisabledColor(0x303030);
  WireChannels();
  WireGroup();
  WireParts();
}

tSession::~tSession() {
  // Nothing may call back into a part already gone while the ROIs go.
  group_.OnInvalidate = nullptr;
  group_.OnSelectionChanged = nullptr;
  group_.OnQueryAction = nullptr;
  group_.OnROIChanged = nullptr;
  channels_.SetHooks({});
  group_.FreeAll();
}

void tSession::WireChannels() {
  tChannelHooks hooks;
  hooks.SetDropsAccepted = [this](bool Accept) { frontEnd_.SetDropsAccepted(Accept); };
  hooks.UpdateParticleMask = [this](const tUInt16s &Samples, tUInt16s &ParticleMask) {
    mask_.UpdateParticleMask(Samples, channels_.ImageWidth(), channels_.ImageHeight(), ParticleMask);
  };
  hooks.SetImageCommandsEnabled = [this](bool Enabled) { frontEnd_.SetImageCommandsEnabled(Enabled); };
  hooks.LayoutView = [this] { display_.LayoutView(); };
  hooks.RenderComposite = [this] { display_.RenderComposite(); };
  hooks.RefreshMeasurements = [this] { measure_.RefreshMeasurements(); };
  hooks.PaintView = [this] { frontEnd_.PaintView(group_); };
  hooks.ClearMeasurements = [this] { pointer_.ForgetRois(); };
  hooks.RefreshResultsTable = [this] { measure_.RefreshResultsTable(); };
  hooks.ShowBackgroundLabel = [this](const std::string &Caption, const std::string &Hint, bool Enabled) {
    frontEnd_.ShowBackgroundLabel(Caption, Hint, Enabled);
  };
  hooks.SetSelectBackgroundChecked = [this](bool Checked) { frontEnd_.SetSelectBackgroundChecked(Checked); };
  channels_.SetHooks(std::move(hooks));
}

void tSession::WireGroup() {
  group_.OnInvalidate = [this](tqvRegionOfInterestGroup &Group, const TRect &Rect) {
    pointer_.PaintRoiArea(Group, Rect);
  };
  group_.OnQueryAction = [this](int ROIIndex, int PointIndex, tROIActions &Actions, std::uint8_t Kind) {
    pointer_.QueryRoiActions(ROIIndex, PointIndex, Actions, Kind);
  };
  group_.OnROIChanged = [this](tqvRegionOfInterest *ROI, int PointIndex) { measure_.RoiChanged(ROI, PointIndex); };
  group_.OnSelectionChanged = [this](tqvRegionOfInterestGroup &Group, tqvRegionOfInterest *ROI, int PointIndex) {
    measure_.RoiSelectionChanged(Group, ROI, PointIndex);
  };
}

void tSession::WireParts() {
  tMeasureHooks measureHooks;
  measureHooks.SetResultCommandsEnabled = [this](bool Enabled) { frontEnd_.SetResultCommandsEnabled(Enabled); };
  measureHooks.SetClipboardText = [this](const std::string &Text) { frontEnd_.SetClipboardText(Text); };
  measure_.SetHooks(std::move(measureHooks));

  tPointerHooks pointerHooks;
  pointerHooks.ClearFocus = [this] { frontEnd_.ClearFocus(); };
  pointerHooks.SetStatusText = [this](const std::string &Text) { frontEnd_.SetStatusText(Text); };
  pointer_.SetHooks(std::move(pointerHooks));

  tDisplayHooks displayHooks;
  displayHooks.SetBackground = [this](const QImage &Composite) { group_.SetBackground(&Composite, true); };
  displayHooks.SetView = [this](const tqvViewTransform &View) { group_.SetView(View); };
  displayHooks.ShowZoom = [this](const tViewZoom &Zoom) { frontEnd_.ShowZoom(Zoom); };
  displayHooks.SetZoomHalfChecked = [this](bool Checked) { frontEnd_.SetZoomHalfChecked(Checked); };
  displayHooks.HasMeasurements = [this] { return HasMeasurements(); };
  displayHooks.ReadMetrics = [this] { return frontEnd_.ReadLayoutMetrics(display_.Metrics()); };
  displayHooks.ApplyLayout = [this](const tViewLayout &Layout, const tLayoutMetrics &Metrics) {
    frontEnd_.ApplyLayout(Layout, Metrics);
  };
  display_.SetHooks(std::move(displayHooks));

  tParticleMaskHooks maskHooks;
  maskHooks.RedSlot = [this] {
    const TChannel &red = channels_.Channel(ChannelRed);
    return tMaskRedSlot{red.Loaded,
                        red.Visible,
                        &red.Samples,
                        &channels_.ParticleMask(ChannelRed),
                        channels_.ImageWidth(),
                        channels_.ImageHeight()};
  };
  // The composite shows the mask from its next rendering on.
  maskHooks.ShowMaskChanged = [this](bool Value) {
    display_.SetShowMask(Value);
    frontEnd_.SetShowMaskChecked(Value);
  };
  maskHooks.RenderComposite = [this] { display_.RenderComposite(); };
  maskHooks.SetFactorText = [this](const std::string &Text) { frontEnd_.SetFactorText(Text); };
  mask_.SetHooks(std::move(maskHooks));
}

tFAInput tSession::FocalAdhesionInput() const {
  std::vector<tFACellBoundary> cells;
  for (const tqvROIPolyline *boundary : pointer_.CellBoundaries())
    cells.push_back({&boundary->Points(), boundary->Enabled()});
  return FocalAdhesionInputOf(channels_, mask_.ThresholdFactor(), std::move(cells));
}

void tSession::ExportFocalAdhesions(const std::function<void(const std::string &Text)> &ShowInformation) {
  const tFAExportSeams seams{ShowInformation, [this](const std::string &Text) { frontEnd_.SetClipboardText(Text); }};
  ::ExportFocalAdhesions(FocalAdhesionInput(), seams, &faWorkspace_);
}

tRoiSet tSession::Rois() const {
  tRoiSet set;
  for (const TROIInfo &record : measure_.Measurements())
    set.Points.push_back({record.X, record.Y});
  for (const tqvROIPolyline *boundary : pointer_.CellBoundaries())
    set.Cells.push_back(boundary->Points());
  return set;
}

void tSession::SaveRois(const std::string &FileName) const {
  if (channels_.LoadCount() == 0)
    throw EError("No opened image.");
  tRoiFileInfo info;
  info.ImageWidth = channels_.ImageWidth();
  info.ImageHeight = channels_.ImageHeight();
  for (int index = 0; index < ChannelCount; ++index)
    if (channels_.Channel(index).Loaded)
      info.ChannelFileNames[static_cast<std::size_t>(index)] = channels_.Channel(index).FileName;
  SaveRoiFile(FileName, Rois(), info);
}

std::string tSession::OpenRois(const std::string &FileName,
                               const std::function<bool(const std::string &SizeNote)> &ConfirmSize) {
  if (channels_.LoadCount() == 0)
    throw EError("No opened image.");
  // Read whole before anything changes: a fault leaves the ROIs as they are.
  const tRoiSet set = OpenRoiFile(FileName, channels_.ImageWidth(), channels_.ImageHeight());
  const std::string sizeNote = set.SizeNote(FileName, channels_.ImageWidth(), channels_.ImageHeight());
  if (!sizeNote.empty() && ConfirmSize && !ConfirmSize(sizeNote))
    return {};
  RestoreRois(set);
  return set.SkippedSummary();
}

void tSession::RestoreRois(const tRoiSet &Set) {
  tViewUpdate view(channels_);
  tGroupUpdate update(group_);
  for (const TPoint &point : Set.Points)
    measure_.AppendMeasurement(point.X, point.Y);
  for (const tPoints &cell : Set.Cells)
    pointer_.AddCellBoundary(cell);
}
