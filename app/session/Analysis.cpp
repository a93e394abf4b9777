#include "Analysis.h"

namespace {

/// The command line's view: nothing to capture and no cursor.
class tNoPointerSender : public tqvPointerSender {
public:
  void CapturePointer() override {}
  void ReleasePointer() override {}
  void SetCursor(TCursor) override {}
};

} // namespace

tAnalysis::tAnalysis() = default;

tAnalysis::~tAnalysis() {
  FreeRois();
}

void tAnalysis::FreeRois() {
  group_.FreeAll();
}

void tAnalysis::MeasureAgain(const tChannelChange &Change) {
  if (Change.Measure)
    measure_.RefreshMeasurements();
}

void tAnalysis::SetBackgroundArea(const TRect &Area) {
  MeasureAgain(channels_.SetBackgroundFromRect(Area));
}

tRoiSet tAnalysis::ReadRoiFile(const std::string &FileName) const {
  if (channels_.LoadCount() == 0)
    throw EError("No opened image.");
  return OpenRoiFile(FileName, channels_.ImageWidth(), channels_.ImageHeight());
}

void tAnalysis::ShiftClick(std::int32_t X, std::int32_t Y) {
  tNoPointerSender sender;
  if (channels_.LoadCount() == 0)
    return;
  const bool taken = group_.MouseDown(&sender, mbLeft, ssShift | ssLeft, X, Y);
  // A press beside every ROI cleared the selection before the point is added.
  measure_.TakeGroupChanges();
  if (!taken)
    measure_.AddMeasurement(X, Y);
  group_.MouseUp(&sender, mbLeft, ssShift, X, Y);
  measure_.TakeGroupChanges();
  // Nothing shows the ROIs here: their repaint areas go.
  group_.TakeInvalidRects();
}
