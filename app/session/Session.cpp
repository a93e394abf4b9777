/*
 * Carries out the user's commands on one set of images and ROIs and tells the front end what to
 * show. Command methods open with a tCommandEnd, call the model parts in turn and note in pending_
 * what has to be seen; when the outermost one ends, DeliverPending() hands the notes over in a
 * fixed order. What cannot wait, such as a question, the layout or the refusal of drops, goes to
 * the front end at once. Loads pass through SlotFilled(), which brings mask, background, picture
 * and measurements into line with the new samples.
 */
#include "Session.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "ChannelAnalysis.h"
#include "FocalAdhesionInput.h"
#include "qvStream.h"
#include "qvSystem.h"

namespace {

// The length is tested first, so the step back from the end stays inside Text: "A.TIF" with ".tif"
// has n = 4 and is compared from index 1. The casts are needed because tolower() is undefined for
// negative char values.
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
    // Too short to hold a signature, so the file is treated as a ROI file.
    if (in.Size() < sizeof head)
      return false;
    in.ReadBuffer(head, sizeof head);
  } catch (const EError &) {
    return false;
  }
  // memcmp() with a length of 4 also compares the zero byte of each signature, where a string
  // comparison would stop.
  return std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0 ||
         std::memcmp(head, "II+\0", 4) == 0 || std::memcmp(head, "MM\0+", 4) == 0;
}

} // namespace

// Members are initialised in the order of their declaration: analysis_ and the references into it
// come before pointer_, which is why channels_, measure_ and group_ can be handed on here.
tSession::tSession(tSessionFrontEnd &FrontEnd, tImageControl &Image1)
    : frontEnd_(FrontEnd), pointer_(channels_, measure_, group_, Image1) {
  // The look of the ROIs: a click on an edge of a selected outline inserts
  // a vertex; the selection is yellow, disabled ROIs dark grey.
  group_.AllowPointInsert = true;
  // The lowest byte is red: 0x00FFFF has blue 0, green 255 and red 255, which gives the yellow.
  // Read as RGB it would be cyan.
  group_.SetSelectionColor(0x00FFFF);
  group_.SetDisabledColor(0x303030);
  WireGroup();
}

tSession::~tSession() {
  // Before the display and the pointer work go: freeing the ROIs raises the
  // group's events, which reach them.
  analysis_.FreeRois();
}

void tSession::WireGroup() {
  group_.ActionRules = ImagePointer::RoiActionRules();
}

// Only the end that brings the depth back to 0 delivers. Opening a dropped ROI file reaches depth
// 3 (LoadDroppedFiles, OpenRois, RestoreRois), and the two inner ends return here. Destructors are
// noexcept by default, so without noexcept(false) a failed delivery would terminate the program.
tSession::tCommandEnd::~tCommandEnd() noexcept(false) {
  if (--session_.commandDepth_ > 0)
    return;
  // Compared with the count at construction, not with 0: a command started while another exception
  // is already unwinding sees 1 both times and is not taken as failing. An error thrown by the
  // command itself raises the count above the stored one.
  const bool failing = std::uncaught_exceptions() > exceptions_;
  try {
    session_.DeliverPending();
  } catch (...) {
    // The command's own failure is the one reported.
    if (!failing)
      throw;
  }
}

// The depth is already 0 here, so a command that the front end starts from one of these calls
// delivers its own effects before this delivery goes on.
void tSession::DeliverPending() {
  // Taken first: the front end may start another command while it shows these.
  const tPending pending = std::exchange(pending_, tPending{});
  std::exception_ptr failure;
  // Each step is caught on its own, so a front end call that throws does not keep the later ones
  // from running; above all, drops must be accepted again. The first failure is kept and raised
  // after the last step.
  auto deliver = [&failure](const auto &Show) {
    try {
      Show();
    } catch (...) {
      if (!failure)
        failure = std::current_exception();
    }
  };
  if (pending.ClearFocus)
    deliver([this] { frontEnd_.ClearFocus(); });
  if (pending.Label)
    deliver(
        [this] { frontEnd_.ShowBackgroundLabel(channels_.BackgroundLabelCaption(), channels_.BackgroundLabelHint()); });
  if (pending.FactorText)
    deliver([&] { frontEnd_.SetFactorText(*pending.FactorText); });
  if (pending.StatusText)
    deliver([&] { frontEnd_.SetStatusText(*pending.StatusText); });
  // The scroll bars and the view's size first: the picture is drawn for them.
  if (pending.Zoom)
    deliver([this] { frontEnd_.ShowZoom(display_.Zoom()); });
  // The whole view covers the ROIs' repaint areas; without images there is nothing to show.
  const std::vector<TRect> roiAreas = group_.TakeInvalidRects();
  if (pending.Paint && channels_.LoadCount() != 0)
    deliver([this] { frontEnd_.PaintView(picture_); });
  else if (channels_.LoadCount() != 0)
    for (const TRect &area : roiAreas)
      deliver([&] { pointer_.PaintRoiArea(picture_, area); });
  deliver([this] { frontEnd_.ShowChannelControls(ChannelControlStatesOf(channels_)); });
  if (pending.DropsRefused)
    deliver([this] { frontEnd_.SetDropsAccepted(true); });
  // A command that failed still leaves the commands matching what it reached.
  deliver([this] {
    // Set before the states are worked out, since CommandStates() reads it. Closing the images
    // does not reset it, so after a close ShowMask is false || !true, which is off, unlike at
    // start-up.
    if (channels_.LoadCount() > 0)
      hadImages_ = true;
    frontEnd_.ShowCommandStates(CommandStates());
  });
  if (failure)
    std::rethrow_exception(failure);
}

// ---- the display's side ----

void tSession::RenderComposite() {
  bool rendered = false;
  try {
    rendered = display_.RenderComposite(channels_, mask_.ShowMask());
  } catch (...) {
    picture_.SetBackground(&display_.Composite(), true);
    throw;
  }
  // Without a new rendering the picture stays as it is, and no repaint is asked for here.
  if (!rendered)
    return;
  picture_.SetBackground(&display_.Composite(), true);
  RefreshView();
}

// The order matters: the composite is rendered first, the metrics are read next, and the group
// gets its transform only after the layout, which can change it. ApplyLayout() is called within
// the command, ahead of the pending effects.
void tSession::LayoutView() {
  RenderComposite();
  const tLayoutMetrics metrics = frontEnd_.ReadLayoutMetrics(display_.Metrics());
  if (display_.LayoutView(channels_, metrics))
    frontEnd_.ApplyLayout(display_.Layout(), display_.Metrics());
  group_.SetView(display_.Zoom().Transform());
  pending_.Zoom = true;
  if (!display_.Layout().Empty)
    RefreshView();
}

// For zooming and scrolling: the composite is not rendered again, only the group's transform is
// renewed and the view repainted.
void tSession::ViewMoved() {
  group_.SetView(display_.Zoom().Transform());
  pending_.Zoom = true;
  RefreshView();
}

// Measuring comes before rendering, so the values are already refreshed if the rendering throws.
void tSession::ShowChannelChange(const tChannelChange &Change) {
  if (Change.Measure) {
    measure_.RefreshMeasurements();
    RefreshView();
  }
  if (Change.Render)
    RenderComposite();
  if (Change.Label)
    pending_.Label = true;
}

// The background area comes last because its rendering may throw; the focus and status notes are
// pending by then and still get delivered. An empty status text keeps an earlier pending one
// instead of clearing the status bar.
void tSession::HandOn(const tPointerOutcome &Outcome) {
  if (Outcome.ClearFocus)
    pending_.ClearFocus = true;
  if (!Outcome.StatusText.empty())
    pending_.StatusText = Outcome.StatusText;
  if (Outcome.BackgroundArea)
    ShowChannelChange(channels_.SetBackgroundFromRect(*Outcome.BackgroundArea));
}

// ---- the load ----

void tSession::RefuseDrops() {
  if (pending_.DropsRefused)
    return;
  // Set before the call, so that DeliverPending() accepts drops again even if the refusal throws.
  // It also limits a command that loads several files to one refusal.
  pending_.DropsRefused = true;
  frontEnd_.SetDropsAccepted(false);
}

std::exception_ptr tSession::LoadPlane(tSlotPlane &Plane, const tFilePlanes &File) {
  channels_.FillSlot(Plane, File);
  return SlotFilled(Plane.Index);
}

// Returns a failed detection instead of throwing it, so that callers can fill further slots first
// and raise it at the end.
std::exception_ptr tSession::SlotFilled(int Index) {
  // The image is good whatever its particles: a failed detection does not
  // stop the load halfway. The old mask belongs to another image and goes.
  std::exception_ptr maskFailure;
  if (Index == ChannelRed) {
    try {
      mask_.UpdateParticleMask(channels_.Channel(ChannelRed).Samples, channels_.ImageWidth(), channels_.ImageHeight(),
                               channels_.ParticleMask(ChannelRed));
    } catch (...) {
      channels_.ParticleMask(ChannelRed) = tUInt16s();
      maskFailure = std::current_exception();
    }
  }
  // Applied before the picture is drawn and the ROIs are measured, so that both use the levels the
  // area gives with the new slot.
  const tChannelChange area = channels_.ApplyBackgroundAreaAgain();
  if (channels_.LoadCount() == 1)
    LayoutView();
  else
    RenderComposite();
  measure_.RefreshMeasurements();
  RefreshView();
  if (area.Label)
    pending_.Label = true;
  return maskFailure;
}

// The file is read before a slot changes, so a read error leaves the slots alone. An overflow is
// raised only once the planes that fit are in, and it then takes the place of a failed detection.
std::exception_ptr tSession::LoadFreeSlots(const std::string &FileName) {
  tFilePlanes file = channels_.ReadFreeSlotPlanes(FileName);
  std::exception_ptr maskFailure;
  for (tSlotPlane &plane : file.Planes) {
    const std::exception_ptr failure = LoadPlane(plane, file);
    if (!maskFailure)
      maskFailure = failure;
  }
  if (file.Overflow)
    throw EError("All channels are in use. Please use menu to load channel.");
  return maskFailure;
}

// Returns copies of the vertices, not references to the ROIs, so the state kept in savedCells_
// does not move along with later edits.
std::vector<tPoints> tSession::CellOutlines() const {
  std::vector<tPoints> outlines;
  outlines.reserve(pointer_.CellBoundaries().size());
  for (const tqvROIPolyline *boundary : pointer_.CellBoundaries())
    outlines.push_back(boundary->Points());
  return outlines;
}

// Outlines are compared by position and vertices: with two saved and one deleted since, 1 differs
// from 2 and the work counts as unsaved. Enabling or disabling an outline does not count. Changed
// results count only while measurements exist.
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
  states.SelectBackgroundChecked = pointer_.PointerMode() == PointerModeBackground;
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
  RefuseDrops();
  tFilePlanes file = channels_.ReadChannelPlanes(FileName, Index, Choice);
  // Relies on the reader giving at least one plane, since front() of an empty vector is undefined.
  if (const std::exception_ptr maskFailure = LoadPlane(file.Planes.front(), file))
    std::rethrow_exception(maskFailure);
  ShowLoadWarning();
}

void tSession::RestoreChannelLevels(const tAnalysisFile &Analysis) {
  tCommandEnd end(*this);
  // The leading :: is needed: inside the class the member of the same name hides the free
  // function.
  ShowChannelChange(::RestoreChannelLevels(channels_, Analysis));
}

void tSession::SetPixelSize(std::optional<double> Microns) {
  tCommandEnd end(*this);
  // One value serves both axes: 0.1 becomes {0.1, 0.1, "user"}.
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
  RefuseDrops();
  channels_.FillSlot(Index, Width, Height, std::move(Samples), FileName);
  if (const std::exception_ptr maskFailure = SlotFilled(Index))
    std::rethrow_exception(maskFailure);
}

void tSession::LoadDroppedFiles(const std::vector<std::string> &FileNames) {
  tCommandEnd end(*this);
  // ROI files are opened as ROIs, once the images dropped with them are in.
  std::vector<std::string> images, rois;
  // The order within each kind is kept, which decides the slots that the images fill.
  for (const std::string &name : FileNames)
    (IsRoiFileName(name) ? rois : images).push_back(name);
  if (!images.empty()) {
    RefuseDrops();
    // Each file fills the free slots, one per channel it has; the first
    // error ends the list. A failed detection does not: its error comes
    // after the last file.
    std::exception_ptr maskFailure;
    for (const std::string &name : images) {
      // A shortcut still here is one the drop target could not resolve; its
      // error names it, where the empty name would name nothing.
      const std::exception_ptr failure = LoadFreeSlots(IsShortcutFileName(name) ? ShortcutTarget(name) : name);
      if (!maskFailure)
        maskFailure = failure;
    }
    if (maskFailure)
      std::rethrow_exception(maskFailure);
    ShowLoadWarning();
  }
  // Each OpenRois() runs as an inner command, so the screen is brought up to date once, after the
  // last file. An error ends the loop and keeps the ROIs of the files before it.
  for (const std::string &name : rois)
    OpenRois(name);
}

int tSession::LoadStartupFiles(const std::vector<std::string> &FileNames) {
  tCommandEnd end(*this);
  RefuseDrops();
  const std::int32_t before = channels_.LoadCount();
  std::exception_ptr maskFailure;
  try {
    // Single channel files go to Green, Red, Blue in order.
    for (std::size_t i = 0; i < FileNames.size() && i < ChannelCount; ++i) {
      const std::exception_ptr failure = LoadFreeSlots(FileNames[i]);
      if (!maskFailure)
        maskFailure = failure;
    }
  } catch (const std::exception &) {
    // Start-up loads fail silently; the window opens with what it has.
  }
  // Outside the try block on purpose: a file that cannot be read is passed over silently, but a
  // failed detection is still raised.
  if (maskFailure)
    std::rethrow_exception(maskFailure);
  return channels_.LoadCount() - before;
}

void tSession::CloseImages() {
  tCommandEnd end(*this);
  channels_.CloseImages();
  // The ROIs go before the table is refreshed, so that its rows are built without them.
  pointer_.ForgetRois();
  measure_.RefreshResultsTable();
  LayoutView();
  pending_.Label = true;
  // Emptied together with the outlines; otherwise the first check after the next load would
  // compare no outlines with the old saved ones and report unsaved work.
  savedCells_.clear();
  labelCells_.clear();
  labelPlane_.clear();
}

void tSession::SetChannelVisible(int Index, bool Visible) {
  tCommandEnd end(*this);
  ShowChannelChange(channels_.SetChannelVisible(Index, Visible));
}

void tSession::SetPercentText(int Index, const std::string &Text) {
  tCommandEnd end(*this);
  ShowChannelChange(channels_.ComboBoxChange(Index, Text));
}

void tSession::LeavePercentBox(int) {
  // Nothing changes: the states at the command's end carry the text in force.
  tCommandEnd end(*this);
}

void tSession::AutoBackground() {
  tCommandEnd end(*this);
  ShowChannelChange(channels_.AutoBackground());
}

void tSession::SelectBackground() {
  tCommandEnd end(*this);
  // A toggle: the same command that starts selecting a background goes back to working on ROIs.
  pointer_.SetPointerMode(pointer_.PointerMode() != PointerModeBackground ? PointerModeBackground : PointerModeRois);
}

void tSession::NoBackgroundSubtraction() {
  tCommandEnd end(*this);
  ShowChannelChange(channels_.NoBackgroundSubtraction());
}

void tSession::SetBackgroundArea(const TRect &Area) {
  tCommandEnd end(*this);
  ShowChannelChange(channels_.SetBackgroundFromRect(Area));
}

void tSession::SetRoiShape(tRoiShape Shape) {
  tCommandEnd end(*this);
  if (measure_.SetRoiShape(Shape))
    RefreshView();
}

void tSession::SetRoiSize(std::int32_t N) {
  tCommandEnd end(*this);
  if (measure_.SetRoiSize(N))
    RefreshView();
}

void tSession::PointerDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  tCommandEnd end(*this);
  HandOn(pointer_.Image1MouseDown(Button, Shift, X, Y));
}

// A plain move asks for no full repaint; the areas the group reports as changed are painted at the
// command's end.
void tSession::PointerMove(TShiftState Shift, int X, int Y) {
  tCommandEnd end(*this);
  HandOn(pointer_.Image1MouseMove(Shift, X, Y));
}

void tSession::PointerUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  tCommandEnd end(*this);
  HandOn(pointer_.Image1MouseUp(Button, Shift, X, Y));
}

bool tSession::KeyUp(TKey Key, TShiftState Shift, tKeyFocus Focus) {
  tCommandEnd end(*this);
  return FormKeyUp(measure_, Key, Shift, Focus, display_.Zoom().SamplesPerViewPixel());
}

void tSession::PickResultRow() {
  tCommandEnd end(*this);
  measure_.SGClick();
}

void tSession::SelectCell(int Row) {
  tCommandEnd end(*this);
  const std::vector<tqvROIPolyline *> &cells = pointer_.CellBoundaries();
  // Row indexes the outlines in drawing order, from 0 to size - 1. Other values, such as -1 for no
  // row, change nothing.
  if (Row < 0 || Row >= static_cast<int>(cells.size()) || pointer_.Drawing())
    return;
  // Declared after end and so destroyed before it: the update is over when the front end is shown
  // the result.
  tGroupUpdate update(group_);
  cells[static_cast<std::size_t>(Row)]->Select();
  measure_.TakeGroupChanges();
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
  pointer_.AddCellBoundary(Points);
}

void tSession::ClearRois() {
  tCommandEnd end(*this);
  pointer_.ClearRois();
  RefreshView();
  savedCells_.clear();
  labelCells_.clear();
  labelPlane_.clear();
}

void tSession::CopyResults() {
  tCommandEnd end(*this);
  // The text is built before the front end is called, so an error from ExportResults() leaves the
  // clipboard as it was.
  frontEnd_.SetClipboardText(measure_.ExportResults());
}

void tSession::ExportFocalAdhesions() {
  tCommandEnd end(*this);
  // The input points into the outlines and labelPlane_, so it is made and used within one
  // expression, with no edit in between. A result without clipboard text means that a check
  // failed; the information is then shown, but the outlines are not marked as saved. The
  // measurements are left unmarked either way.
  const tFAExport exported = ::ExportFocalAdhesions(FocalAdhesionInput(), &faWorkspace_);
  if (exported.ClipboardText)
    frontEnd_.SetClipboardText(*exported.ClipboardText);
  frontEnd_.ShowInformation(exported.Information);
  if (exported.ClipboardText)
    MarkCellsSaved();
}

void tSession::SetThresholdPosition(int Position) {
  tCommandEnd end(*this);
  // The caption follows the track bar even when the new mask fails.
  pending_.FactorText = tParticleMaskDisplay::FactorText(Position);
  if (mask_.SetThresholdFactor(tParticleMaskDisplay::FactorOfPosition(Position), RedSlotOf(channels_)))
    RenderComposite();
}

// Sets no caption text, unlike SetThresholdPosition(), which derives both factor and caption from
// the track bar.
void tSession::SetThresholdFactor(std::uint8_t Factor) {
  tCommandEnd end(*this);
  if (mask_.SetThresholdFactor(Factor, RedSlotOf(channels_)))
    RenderComposite();
}

void tSession::SetShowMask(bool Value) {
  tCommandEnd end(*this);
  // The composite shows the mask from its next rendering on.
  if (mask_.SetShowMask(Value))
    RenderComposite();
}

void tSession::ZoomIn(std::int32_t AnchorX, std::int32_t AnchorY) {
  tCommandEnd end(*this);
  if (display_.ZoomIn(AnchorX, AnchorY))
    ViewMoved();
}

void tSession::ZoomOut(std::int32_t AnchorX, std::int32_t AnchorY) {
  tCommandEnd end(*this);
  if (display_.ZoomOut(AnchorX, AnchorY))
    ViewMoved();
}

void tSession::ZoomSteps(int Steps, std::int32_t AnchorX, std::int32_t AnchorY) {
  tCommandEnd end(*this);
  bool moved = false;
  // The zoom call stands to the left of ||, so it runs on every step; with moved first, zooming
  // would stop after the first success. Steps ends at 0 here, so the second loop runs only for
  // negative values: -2 zooms out twice.
  for (; Steps > 0; --Steps)
    moved = display_.ZoomIn(AnchorX, AnchorY) || moved;
  for (; Steps < 0; ++Steps)
    moved = display_.ZoomOut(AnchorX, AnchorY) || moved;
  if (moved)
    ViewMoved();
}

void tSession::FitToWindow() {
  tCommandEnd end(*this);
  if (display_.FitToWindow())
    ViewMoved();
}

void tSession::ActualSize(std::int32_t AnchorX, std::int32_t AnchorY) {
  tCommandEnd end(*this);
  if (display_.ActualSize(AnchorX, AnchorY))
    ViewMoved();
}

void tSession::SetHalfSize(bool Value) {
  tCommandEnd end(*this);
  // Goes through LayoutView() rather than ViewMoved(), since the sizes of the view and its window
  // are worked out again.
  if (display_.SetHalfSize(Value))
    LayoutView();
}

void tSession::ScrollTo(std::int32_t X, std::int32_t Y) {
  tCommandEnd end(*this);
  if (display_.ScrollTo(X, Y))
    ViewMoved();
}

void tSession::ScrollBy(std::int32_t DX, std::int32_t DY) {
  tCommandEnd end(*this);
  if (display_.ScrollBy(DX, DY))
    ViewMoved();
}

void tSession::SetViewArea(std::int32_t Width, std::int32_t Height, std::int32_t ScrollBarExtent) {
  tCommandEnd end(*this);
  if (display_.SetViewArea(Width, Height, ScrollBarExtent))
    ViewMoved();
}

// The result holds pointers to the outlines' vertices and to labelPlane_, not copies: it must be
// used before an outline is edited or removed, or the label image goes.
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
  // The cast widens the product before it is formed: 60000 x 40000 is 2,400,000,000, more than a
  // 32-bit int holds.
  if (labelCells_.empty() || cells.size() != labelCells_.size() ||
      labelPlane_.size() != static_cast<std::size_t>(channels_.ImageWidth()) * channels_.ImageHeight())
    return nullptr;
  // The plane names a cell by its position + 1, so the order must match too: with cells 1 and 2
  // swapped, their pixels would be credited to the wrong outlines.
  for (std::size_t i = 0; i < cells.size(); ++i)
    if (!cells[i]->Enabled() || cells[i]->Points() != labelCells_[i].Outline)
      return nullptr;
  return &labelCells_;
}

// Takes over positions and vertices only; whether a ROI is enabled is not recorded in the set.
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
  // The saved marks follow the writing, so a save that throws leaves the work counted as unsaved.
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
  // A label image needs loaded images to be matched against in size; without them, even a .tif
  // goes to the ROI file reader.
  if (channels_.LoadCount() > 0 && IsLabelImageFile(FileName))
    return OpenLabelImage(FileName);
  // Read whole before anything changes: a fault leaves the ROIs as they are.
  const tRoiSet set = analysis_.ReadRoiFile(FileName);
  const std::string sizeNote = set.SizeNote(FileName, channels_.ImageWidth(), channels_.ImageHeight());
  // Asked at once, since the answer decides whether the command goes on. A refusal returns the
  // same empty text as an opening without skipped ROIs, so callers cannot tell the two apart.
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
  // Worked out while cells is still whole, as it is moved from below.
  std::vector<std::int32_t> plane = CellOfPixel(image, cells);
  tRoiSet set;
  set.Cells.reserve(cells.size());
  for (const tLabelCell &cell : cells)
    set.Cells.push_back(cell.Outline);
  // The outlines join those already there. With 2 drawn before and 3 from the labels, 5 differs
  // from 3, and LabelCellsInForce() gives null until the outlines are exactly the label cells.
  RestoreRois(set);
  // Stored only after the ROIs are in, so an error before this point keeps the previous label
  // image's cells and plane.
  labelCells_ = std::move(cells);
  labelPlane_ = std::move(plane);
  return {};
}

void tSession::RestoreRois(const tRoiSet &Set) {
  tCommandEnd end(*this);
  // One update spans the measurements and the outlines, and it closes before the command's end
  // delivers.
  tGroupUpdate update(group_);
  measure_.AppendMeasurements(Set.Points);
  for (const tPoints &cell : Set.Cells)
    pointer_.AddCellBoundary(cell);
}
