#include <ostream>
#include <random>
#include <vector>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "ImagePointer.h"
#include "MeasureScene.h"

namespace {

/// The view's scale and scroll position (the view position of image pixel (0, 0)).
struct ViewCase {
  const char *name;
  std::int32_t num, den, originX, originY;
};

void PrintTo(const ViewCase &view, std::ostream *os) {
  *os << view.name;
}

/// \brief Image1's picture kept the way the window keeps it: painted once
/// whole, then only through the group's invalidation and the pointer work's
/// partial repaint. After any change it must equal a fresh full redraw, at
/// every scale and scroll position.
class Repaint : public MeasureScene, public testing::WithParamInterface<ViewCase> {
protected:
  static constexpr int Width = 160;
  static constexpr int Height = 120;
  // The view shows 150 x 110 pixels of the zoomed image and what lies beyond it.
  static constexpr int ViewWidth = 150;
  static constexpr int ViewHeight = 110;

  tqvGroupPicture &picture = session.Picture();

  Repaint() {
    const ViewCase &view = GetParam();
    group.SetView(tqvViewTransform{view.num, view.den, view.originX, view.originY});
    picture.SetBackgroundFill(qRgb(40, 50, 60));
    QImage composite(Width, Height, QImage::Format_RGB32);
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        composite.setPixel(x, y, qRgb(x * 7 % 256, y * 3 % 256, (x * y) % 256));
    picture.SetBackground(&composite, true);
    image.Width = picture.ContentWidth();
    image.Height = picture.ContentHeight();
  }

  QImage FullRedraw() {
    QImage redrawn(ViewWidth, ViewHeight, QImage::Format_RGB32);
    picture.RedrawView(redrawn);
    return redrawn;
  }

  /// Points of sizes 1 to 8 and outlines, crowded so that they overlap.
  void AddRois(std::mt19937 &random) {
    std::uniform_int_distribution<int> x(5, Width - 6), y(5, Height - 6), size(1, 8), shape(0, 1);
    for (int i = 0; i < 10; ++i) {
      auto *point = new tqvROIPoint(&group);
      tROIUpdate update(*point);
      point->SetPoint(0, x(random), y(random));
      point->SetSize(2 * size(random));
      point->SetShape(shape(random) == 0 ? 0 : 2);
      point->SetColor(0x00FFFF00);
    }
    for (int i = 0; i < 3; ++i) {
      auto *outline = new tqvROIPolyline(&group);
      tROIUpdate update(*outline);
      outline->SetColor(0x0000FFFF);
      for (int k = 0; k < 4; ++k)
        outline->AddPoint(x(random), y(random));
      outline->SetSize(6);
      outline->SetShape(1);
      outline->SetClosed(true);
    }
  }
};

TEST_P(Repaint, PartialRepaintsEqualAFullRedraw) {
  std::mt19937 random(7);
  AddRois(random);
  image.Picture = FullRedraw();
  group.TakeInvalidRects();
  std::uniform_int_distribution<int> op(0, 5), coordinate(0, Width - 1);
  for (int step = 0; step < 400; ++step) {
    if (group.Count() < 4)
      AddRois(random);
    std::uniform_int_distribution<int> pick(0, group.Count() - 1);
    tqvRegionOfInterest *roi = group.Items(pick(random));
    switch (op(random)) {
    case 0:
      roi->Select();
      break;
    case 1:
      group.ClearSelection();
      break;
    case 2:
      roi->SetPoint(0, coordinate(random), coordinate(random) % Height);
      break;
    case 3:
      roi->SetEnabled(!roi->Enabled());
      break;
    case 4:
      delete roi;
      break;
    case 5: {
      // Several changes in one bracket repaint their union once.
      tGroupUpdate update(group);
      roi->Select();
      group.Items(pick(random) % group.Count())->SetPoint(0, coordinate(random), coordinate(random) % Height);
      break;
    }
    }
    // Each repaint rectangle the group kept, as the session paints them at a command's end.
    for (const TRect &area : group.TakeInvalidRects())
      pointer.PaintRoiArea(picture, area);
    ASSERT_EQ(image.Picture, FullRedraw()) << "step " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(Views, Repaint,
                         testing::Values(ViewCase{"Full", 1, 1, 0, 0}, ViewCase{"Half", 1, 2, 0, 0},
                                         ViewCase{"FullScrolled", 1, 1, -23, -9},
                                         ViewCase{"FourScrolled", 4, 1, -180, -150}, ViewCase{"Eight", 8, 1, -400, 0},
                                         ViewCase{"OneAndAHalf", 3, 2, -31, -17}, ViewCase{"TwoThirds", 2, 3, 0, 0},
                                         ViewCase{"Quarter", 1, 4, 0, 0}, ViewCase{"Fitted", 25, 41, 0, 0}),
                         [](const testing::TestParamInfo<ViewCase> &test) { return std::string(test.param.name); });

} // namespace
