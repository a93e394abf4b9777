#pragma once

#include <ostream>
#include <utility>
#include <vector>

#include <QImage>

#include "qvROI.h"
#include "qvROIDraw.h"

// GoogleTest finds this overload through the argument's namespace, so it must stay in the
// namespace of TRect.
inline void PrintTo(const TRect &R, std::ostream *os) {
  *os << "(" << R.Left << ", " << R.Top << ", " << R.Right << ", " << R.Bottom << ")";
}
inline void PrintTo(const TPoint &P, std::ostream *os) {
  *os << "(" << P.X << ", " << P.Y << ")";
}

/// The group's whole background at its scale, from view pixel (0, 0).
inline QImage WholeBackground(tqvGroupPicture &Picture) {
  QImage Image(Picture.ContentWidth(), Picture.ContentHeight(), QImage::Format_RGB32);
  Picture.RenderBackground(Image, TRect{0, 0, Image.width(), Image.height()});
  return Image;
}

/// A group whose repaint requests and selection reports are recorded.
struct RecordingGroup {
  tqvRegionOfInterestGroup Group;
  tqvGroupPicture Picture{Group};
  /// The group's repaint rectangles not yet taken.
  std::vector<TRect> &Invalidated = Group.InvalidRects();
  /// The group's changes taken so far, by kind.
  std::vector<tqvRegionOfInterest *> SelectionReports;
  std::vector<std::pair<tqvRegionOfInterest *, int>> ROIChanges;
  int LastSelectionPointIndex = 0;

  /// Takes the group's changes, as its owner does after each call.
  void TakeChanges() {
    for (const tqvROIGroupChange &Change : Group.TakeChanges()) {
      if (Change.Kind == tqvROIGroupChange::ckSelectionChanged) {
        SelectionReports.push_back(Change.ROI);
        LastSelectionPointIndex = Change.PointIndex;
      } else {
        ROIChanges.emplace_back(Change.ROI, Change.PointIndex);
      }
    }
  }

  tqvROIPoint *AddPoint(int X, int Y, int Size) {
    Group.BeginUpdate();
    auto *R = new tqvROIPoint(&Group);
    R->SetPoint(0, X, Y);
    R->SetSize(Size);
    Group.EndUpdate();
    return R;
  }

  tqvROIPolyline *AddPolyline(const tPoints &Points, bool Closed) {
    Group.BeginUpdate();
    auto *R = new tqvROIPolyline(&Group);
    // The second argument is the last point's index: 2 for three points.
    R->SetPoints(Points, static_cast<int>(Points.size()) - 1);
    R->SetClosed(Closed);
    Group.EndUpdate();
    return R;
  }
};
