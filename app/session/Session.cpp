#include "Session.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "FocalAdhesionInput.h"
#include "qvStream.h"

namespace {

bool EndsWithNoCase(const std::string &Text, const char *Suffix) {
  const std::size_t n = std::strlen(Suffix);
  return Text.size() >= n &&
         std::equal(Suffix, Suffix + n, Text.end() - static_cast<std::ptrdiff_t>(n), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

// No ROI file starts as a TIFF does (classic or big, either byte order);
// the name counts too, so that a damaged .tif is refused as a label image.
bool IsLabelImageFile(const std::string &FileName) {
  if (EndsWithNoCase(FileName, ".tif") || EndsWithNoCase(FileName, ".tiff"))
    return true;
  // Through the stream that opens regular files only: a pipe must not hang
  // the window; what cannot be read is left to the ROI reader to name.
  char head[4] = {};
  try {
    tFileStream in(FileName);
    if (in.Size() < sizeof head)
      return false;
    in.ReadBuffer(head, sizeof head);
  } catch (const EError &) {
    return false;
  }
  return std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0 ||
         std::memcmp(head, "II+\0", 4) == 0 || std::memcmp(head, "MM\0+", 4) == 0;
}

} // namespace

tSession::tSession(tSessionFrontEnd &FrontEnd, tImageControl &Image1)
    : frontEnd_(FrontEnd), pointer_(channels_, measure_, group_, Image1), display_(channels_, mask_) {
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
  // Before the display and the pointer work go: freeing the ROIs raises the
  // group's events, which reach them.
  analysis_.FreeRois();
}

void tSession::WireChannels() {
  tChannelHooks hooks = analysis_.ChannelHooks();
  hooks.SetDropsAccepted = [this](bool Accept) { frontEnd_.SetDropsAccepted(Accept); };
  hooks.LayoutView = [this] { display_.LayoutView(); };
  hooks.RenderComposite = [this] { display_.RenderComposite(); };
  hooks.PaintView = [this] { frontEnd_.PaintView(picture_); };
  hooks.ForgetRois = [this] { pointer_.ForgetRois(); };
  hooks.ShowBackgroundLabel = [this](const std::string &Caption, const std::string &Hint, bool) {
    frontEnd_.ShowBackgroundLabel(Caption, Hint);
  };
  channels_.SetHooks(std::move(hooks));
}

void tSession::WireGroup() {
  group_.OnInvalidate = [this](tqvRegionOfInterestGroup &, const TRect &Rect) {
    pointer_.PaintRoiArea(picture_, Rect);
  };
  group_.OnQueryAction = [this](int ROIIndex, int PointIndex, tROIActions &Actions, std::uint8_t Kind) {
    pointer_.QueryRoiActions(ROIIndex, PointIndex, Actions, Kind);
  };
}

void tSession::WireParts() {
  tPointerHooks pointerHooks;
  pointerHooks.ClearFocus = [this] { frontEnd_.ClearFocus(); };
  pointerHooks.SetStatusText = [this](const std::string &Text) { frontEnd_.SetStatusText(Text); };
  pointer_.SetHooks(std::move(pointerHooks));

  tDisplayHooks displayHooks;
  displayHooks.SetBackground = [this](const QImage &Composite) { picture_.SetBackground(&Composite, true); };
  displayHooks.SetView = [this](const tqvViewTransform &View) { group_.SetView(View); };
  displayHooks.ShowZoom = [this](const tViewZoom &Zoom) { frontEnd_.ShowZoom(Zoom); };
  displayHooks.HasMeasurements = [this] { return HasMeasurements(); };
  displayHooks.ReadMetrics = [this] { return frontEnd_.ReadLayoutMetrics(display_.Metrics()); };
  displayHooks.ApplyLayout = [this](const tViewLayout &Layout, const tLayoutMetrics &Metrics) {
    frontEnd_.ApplyLayout(Layout, Metrics);
  };
  display_.SetHooks(std::move(displayHooks));

  tParticleMaskHooks maskHooks = analysis_.MaskHooks();
  // The composite shows the mask from its next rendering on.
  maskHooks.RenderComposite = [this] { display_.RenderComposite(); };
  maskHooks.SetFactorText = [this](const std::string &Text) { frontEnd_.SetFactorText(Text); };
  mask_.SetHooks(std::move(maskHooks));
}

tSession::tCommandEnd::~tCommandEnd() {
  if (--session_.commandDepth_ > 0)
    return;
  // A command that failed still leaves the commands matching what it reached.
  try {
    if (session_.channels_.LoadCount() > 0)
      session_.hadImages_ = true;
    session_.frontEnd_.ShowCommandStates(session_.CommandStates());
  } catch (...) {
  }
}

std::vector<tPoints> tSession::CellOutlines() const {
  std::vector<tPoints> outlines;
  outlines.reserve(pointer_.CellBoundaries().size());
  for (const tqvROIPolyline *boundary : pointer_.CellBoundaries())
    outlines.push_back(boundary->Points());
  return outlines;
}

bool tSession::HasUnsavedWork() const {
  if (channels_.LoadCount() == 0)
    return false;
  if (HasMeasurements() && measure_.ResultsChanged())
    return true;
  const std::vector<tqvROIPolyline *> &cells = pointer_.CellBoundaries();
  if (cells.size() != savedCells_.size())
    return true;
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (cells[i]->Points() != savedCells_[i])
      return true;
  return false;
}

tCommandStates tSession::CommandStates() const {
  tCommandStates states;
  const bool loaded = channels_.LoadCount() > 0;
  states.ImageCommands = loaded;
  // Until the first image, "Show mask" and "No background subtraction" keep
  // the enabled state the window starts with.
  states.ShowMask = loaded || !hadImages_;
  states.CopyResults = loaded && HasMeasurements();
  states.ClearRois = loaded && (HasMeasurements() || !pointer_.CellBoundaries().empty());
  states.NoBackgroundSubtraction = channels_.HasSubtractedBackground() || !hadImages_;
  states.SelectBackgroundChecked = channels_.PointerMode() == PointerModeBackground;
  states.ZoomHalfChecked = display_.HalfSize();
  states.ShowMaskChecked = mask_.ShowMask();
  states.RoundRoisChecked = measure_.RoiShape() == tRoiShape::Round;
  states.SquareRoisChecked = measure_.RoiShape() == tRoiShape::Square;
  states.FileNote = FileNoteOf(channels_);
  return states;
}

// ---- Commands ----

void tSession::LoadChannel(int Index, const std::string &FileName, const tPlaneChoice &Choice) {
  tCommandEnd end(*this);
  channels_.LoadChannel(FileName, Index, Choice);
  ShowLoadWarning();
}

void tSession::SetPixelSize(std::optional<double> Microns) {
  tCommandEnd end(*this);
  channels_.SetPixelSize(Microns ? std::optional<tPixelSize>(tPixelSize{*Microns, *Microns, "user"}) : std::nullopt);
}

void tSession::ResetPixelSize() {
  tCommandEnd end(*this);
  channels_.ResetPixelSize();
}

void tSession::ShowLoadWarning() {
  const std::string warning = channels_.TakeLoadWarning();
  if (!warning.empty())
    frontEnd_.ShowInformation(warning);
}

void tSession::LoadSamples(int Index, std::int32_t Width, std::int32_t Height, tUInt16s Samples,
                           const std::string &FileName) {
  tCommandEnd end(*this);
  channels_.LoadSamples(Index, Width, Height, std::move(Samples), FileName);
}

void tSession::LoadDroppedFiles(const std::vector<std::string> &FileNames) {
  tCommandEnd end(*this);
  // ROI files are opened as ROIs, once the images dropped with them are in.
  std::vector<std::string> images, rois;
  for (const std::string &name : FileNames)
    (IsRoiFileName(name) ? rois : images).push_back(name);
  if (!images.empty()) {
    channels_.LoadDroppedFiles(images);
    ShowLoadWarning();
  }
  for (const std::string &name : rois)
    OpenRois(name);
}

int tSession::LoadStartupFiles(const std::vector<std::string> &FileNames) {
  tCommandEnd end(*this);
  return channels_.LoadStartupFiles(FileNames);
}

void tSession::CloseImages() {
  tCommandEnd end(*this);
  channels_.CloseImages();
  savedCells_.clear();
  labelCells_.clear();
  labelPlane_.clear();
}

void tSession::SetChannelVisible(int Index, bool Visible) {
  tCommandEnd end(*this);
  channels_.SetChannelVisible(Index, Visible);
}

void tSession::SetPercentText(int Index, const std::string &Text) {
  tCommandEnd end(*this);
  channels_.ComboBoxChange(Index, Text);
}

void tSession::LeavePercentBox(int Index) {
  tCommandEnd end(*this);
  channels_.ComboBoxExit(Index);
}

void tSession::AutoBackground() {
  tCommandEnd end(*this);
  channels_.AutoBackground();
}

void tSession::SelectBackground() {
  tCommandEnd end(*this);
  channels_.SelectBackground();
}

void tSession::NoBackgroundSubtraction() {
  tCommandEnd end(*this);
  channels_.NoBackgroundSubtraction();
}

void tSession::SetBackgroundArea(const TRect &Area) {
  tCommandEnd end(*this);
  channels_.SetBackgroundFromRect(Area);
}

void tSession::SetRoiShape(tRoiShape Shape) {
  tCommandEnd end(*this);
  measure_.SetRoiShape(Shape);
}

void tSession::SetRoiSize(std::int32_t N) {
  tCommandEnd end(*this);
  measure_.SetRoiSize(N);
}

void tSession::PointerDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  tCommandEnd end(*this);
  pointer_.Image1MouseDown(Button, Shift, X, Y);
}

void tSession::PointerMove(TShiftState Shift, int X, int Y) {
  tCommandEnd end(*this);
  pointer_.Image1MouseMove(Shift, X, Y);
}

void tSession::PointerUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  tCommandEnd end(*this);
  pointer_.Image1MouseUp(Button, Shift, X, Y);
}

bool tSession::KeyUp(TKey Key, TShiftState Shift, tKeyFocus Focus) {
  tCommandEnd end(*this);
  return FormKeyUp(measure_, Key, Shift, Focus, display_.Zoom().SamplesPerViewPixel());
}

void tSession::PickResultRow() {
  tCommandEnd end(*this);
  measure_.SGClick();
}

void tSession::AddMeasurement(std::int32_t X, std::int32_t Y) {
  tCommandEnd end(*this);
  measure_.AddMeasurement(X, Y);
}

void tSession::MoveMeasurement(int Index, std::int32_t X, std::int32_t Y) {
  tCommandEnd end(*this);
  measure_.MoveMeasurement(Index, X, Y);
}

void tSession::DeleteMeasurement(int Index) {
  tCommandEnd end(*this);
  measure_.DeleteMeasurement(Index);
}

void tSession::AddCell(const tPoints &Points) {
  tCommandEnd end(*this);
  tViewUpdate view(channels_);
  pointer_.AddCellBoundary(Points);
}

void tSession::ClearRois() {
  tCommandEnd end(*this);
  pointer_.ClearRois();
  savedCells_.clear();
  labelCells_.clear();
  labelPlane_.clear();
}

void tSession::CopyResults() {
  tCommandEnd end(*this);
  frontEnd_.SetClipboardText(measure_.ExportResults());
}

void tSession::ExportFocalAdhesions() {
  tCommandEnd end(*this);
  const tFAExportSeams seams{[this](const std::string &Text) { frontEnd_.ShowInformation(Text); },
                             [this](const std::string &Text) { frontEnd_.SetClipboardText(Text); }};
  if (::ExportFocalAdhesions(FocalAdhesionInput(), seams, &faWorkspace_))
    MarkCellsSaved();
}

void tSession::SetThresholdPosition(int Position) {
  tCommandEnd end(*this);
  mask_.TrackBar1Change(Position);
}

void tSession::SetShowMask(bool Value) {
  tCommandEnd end(*this);
  mask_.SetShowMask(Value);
}

void tSession::ZoomIn(std::int32_t AnchorX, std::int32_t AnchorY) {
  tCommandEnd end(*this);
  display_.ZoomIn(AnchorX, AnchorY);
}

void tSession::ZoomOut(std::int32_t AnchorX, std::int32_t AnchorY) {
  tCommandEnd end(*this);
  display_.ZoomOut(AnchorX, AnchorY);
}

void tSession::ZoomSteps(int Steps, std::int32_t AnchorX, std::int32_t AnchorY) {
  tCommandEnd end(*this);
  tViewUpdate update(channels_);
  for (; Steps > 0; --Steps)
    display_.ZoomIn(AnchorX, AnchorY);
  for (; Steps < 0; ++Steps)
    display_.ZoomOut(AnchorX, AnchorY);
}

void tSession::FitToWindow() {
  tCommandEnd end(*this);
  display_.FitToWindow();
}

void tSession::ActualSize(std::int32_t AnchorX, std::int32_t AnchorY) {
  tCommandEnd end(*this);
  display_.ActualSize(AnchorX, AnchorY);
}

void tSession::SetHalfSize(bool Value) {
  tCommandEnd end(*this);
  display_.SetHalfSize(Value);
}

void tSession::ScrollTo(std::int32_t X, std::int32_t Y) {
  tCommandEnd end(*this);
  display_.ScrollTo(X, Y);
}

void tSession::ScrollBy(std::int32_t DX, std::int32_t DY) {
  tCommandEnd end(*this);
  display_.ScrollBy(DX, DY);
}

void tSession::SetViewArea(std::int32_t Width, std::int32_t Height, std::int32_t ScrollBarExtent) {
  tCommandEnd end(*this);
  display_.SetViewArea(Width, Height, ScrollBarExtent);
}

tFAInput tSession::FocalAdhesionInput() const {
  std::vector<tFACellBoundary> cells;
  for (const tqvROIPolyline *boundary : pointer_.CellBoundaries())
    cells.push_back({&boundary->Points(), boundary->Enabled()});
  tFAInput input = FocalAdhesionInputOf(channels_, mask_.ThresholdFactor(), std::move(cells));
  if (LabelCellsInForce() != nullptr)
    input.CellOfPixel = &labelPlane_;
  return input;
}

const std::vector<tLabelCell> *tSession::LabelCellsInForce() const {
  // Compared rather than tracked: every edit, undo and redo of the outlines
  // decides by what the outlines are, whichever command made them.
  const std::vector<tqvROIPolyline *> &cells = pointer_.CellBoundaries();
  if (labelCells_.empty() || cells.size() != labelCells_.size() ||
      labelPlane_.size() != static_cast<std::size_t>(channels_.ImageWidth()) * channels_.ImageHeight())
    return nullptr;
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (!cells[i]->Enabled() || cells[i]->Points() != labelCells_[i].Outline)
      return nullptr;
  return &labelCells_;
}

tRoiSet tSession::Rois() const {
  tRoiSet set;
  for (const TROIInfo &record : measure_.Measurements())
    set.Points.push_back({record.X, record.Y});
  for (const tqvROIPolyline *boundary : pointer_.CellBoundaries())
    set.Cells.push_back(boundary->Points());
  return set;
}

void tSession::SaveRois(const std::string &FileName) {
  tCommandEnd end(*this);
  if (channels_.LoadCount() == 0)
    throw EError("No opened image.");
  tRoiFileInfo info;
  info.ImageWidth = channels_.ImageWidth();
  info.ImageHeight = channels_.ImageHeight();
  for (int index = 0; index < ChannelCount; ++index)
    if (channels_.Channel(index).Loaded)
      info.ChannelFileNames[static_cast<std::size_t>(index)] = channels_.Channel(index).FileName;
  SaveRoiFile(FileName, Rois(), info);
  measure_.MarkResultsSaved();
  MarkCellsSaved();
}

void tSession::ResultsExported() {
  tCommandEnd end(*this);
  measure_.MarkResultsSaved();
  MarkCellsSaved();
}

std::string tSession::OpenRois(const std::string &FileName) {
  tCommandEnd end(*this);
  if (channels_.LoadCount() > 0 && IsLabelImageFile(FileName))
    return OpenLabelImage(FileName);
  // Read whole before anything changes: a fault leaves the ROIs as they are.
  const tRoiSet set = analysis_.ReadRoiFile(FileName);
  const std::string sizeNote = set.SizeNote(FileName, channels_.ImageWidth(), channels_.ImageHeight());
  if (!sizeNote.empty() && !frontEnd_.Confirm(sizeNote + " Open its ROIs anyway?"))
    return {};
  RestoreRois(set);
  std::string skipped = set.SkippedSummary();
  if (!skipped.empty())
    frontEnd_.ShowInformation(skipped);
  return skipped;
}

std::string tSession::OpenLabelImage(const std::string &FileName) {
  // Read and traced whole before anything changes, as a ROI file is.
  const tLabelImage image = ReadLabelImageFor(FileName, channels_.ImageWidth(), channels_.ImageHeight());
  std::vector<tLabelCell> cells = LabelCells(image);
  if (cells.empty()) {
    std::string note = "The label image " + FileName + " holds no cell.";
    frontEnd_.ShowInformation(note);
    return note;
  }
  std::vector<std::int32_t> plane = CellOfPixel(image, cells);
  tRoiSet set;
  set.Cells.reserve(cells.size());
  for (const tLabelCell &cell : cells)
    set.Cells.push_back(cell.Outline);
  RestoreRois(set);
  labelCells_ = std::move(cells);
  labelPlane_ = std::move(plane);
  return {};
}

void tSession::RestoreRois(const tRoiSet &Set) {
  tCommandEnd end(*this);
  tViewUpdate view(channels_);
  tGroupUpdate update(group_);
  measure_.AppendMeasurements(Set.Points);
  for (const tPoints &cell : Set.Cells)
    pointer_.AddCellBoundary(cell);
}
