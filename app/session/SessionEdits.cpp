/*
 * Copies a session's ROIs and background state out as plain values and puts such copies back. The
 * copies hold points, flags and an index instead of pointers to ROI objects, so they stay usable
 * after the ROIs have been rebuilt. Restoring ROIs goes through the pointer and measurement
 * models, which create new objects, and then sets each one's state and the selection.
 */
#include "Session.h"

tRoiEdits tSession::RoiEdits() const {
  tRoiEdits edits;
  edits.Rois.reserve(static_cast<std::size_t>(group_.Count()));
  for (int index = 0; index < group_.Count(); ++index) {
    const tqvRegionOfInterest *roi = group_.Items(index);
    tRoiEdit edit;
    // The group mixes outlines and measurement points, and the dynamic type alone tells them
    // apart: whatever is not a polyline is recorded with Cell false.
    edit.Cell = dynamic_cast<const tqvROIPolyline *>(roi) != nullptr;
    edit.Points = roi->Points();
    edit.Enabled = roi->Enabled();
    edit.ActivePoint = roi->ActivePoint();
    edits.Rois.push_back(std::move(edit));
    // The flag, not the group's SelectedROI, which a cleared selection keeps.
    if (roi->Selected())
      edits.Selected = index;
  }
  return edits;
}

void tSession::RestoreRoiEdits(const tRoiEdits &Edits) {
  tCommandEnd end(*this);
  {
    // The inner block sets how long the group update lasts: it ends before RefreshView, while the
    // command end above runs last, on return.
    tGroupUpdate update(group_);
    pointer_.ForgetRois();
    measure_.RefreshResultsTable();
    // Points become measurements in their order, outlines cells in theirs,
    // and the group keeps the order of both together.
    for (const tRoiEdit &edit : Edits.Rois) {
      tqvRegionOfInterest *roi = nullptr;
      if (edit.Cell) {
        roi = pointer_.AddCellBoundary(edit.Points);
      } else if (!edit.Points.empty()) {
        measure_.AppendMeasurement(edit.Points[0].X, edit.Points[0].Y);
        // The record just appended is the last one, so its ROI is the one that takes the saved
        // state below. A point edit without points appends nothing and is skipped.
        roi = measure_.Measurements().back().ROI;
      }
      if (!roi)
        continue;
      roi->SetEnabled(edit.Enabled);
      roi->SetActivePoint(edit.ActivePoint);
    }
    // One index addresses both the group and Edits.Rois, so it depends on the group being rebuilt
    // in the saved order. A negative index clears the selection.
    if (Edits.Selected >= 0 && Edits.Selected < group_.Count())
      group_.SelectWithActivePoint(Edits.Selected, Edits.Rois[static_cast<std::size_t>(Edits.Selected)].ActivePoint);
    else
      group_.ClearSelection();
    measure_.TakeGroupChanges();
  }
  RefreshView();
}

tBackgroundEdits tSession::BackgroundEdits() const {
  tBackgroundEdits edits;
  edits.Area = channels_.BackgroundRect();
  for (int index = 0; index < ChannelCount; ++index) {
    const TChannel &channel = channels_.Channel(index);
    edits.Slots[static_cast<std::size_t>(index)] = {channel.BackgroundLevel, channel.SubtractedBackground,
                                                    channel.BackgroundFraction};
  }
  return edits;
}

void tSession::RestoreBackgroundEdits(const tBackgroundEdits &Edits) {
  tCommandEnd end(*this);
  std::array<std::uint16_t, ChannelCount> levels{}, subtracted{};
  std::array<double, ChannelCount> fractions{};
  for (std::size_t index = 0; index < Edits.Slots.size(); ++index) {
    levels[index] = Edits.Slots[index].BackgroundLevel;
    subtracted[index] = Edits.Slots[index].SubtractedBackground;
    fractions[index] = Edits.Slots[index].BackgroundFraction;
  }
  ShowChannelChange(channels_.RestoreBackground(Edits.Area, levels, subtracted, fractions));
}
