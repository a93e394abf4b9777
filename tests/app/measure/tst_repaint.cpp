#include <random>
#include <vector>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "ImagePointer.h"
#include "MeasureScene.h"

namespace {

/// \brief Image1's picture kept the way the window keeps it: painted once
/// whole, then only through the group's invalidation and the pointer work's
/// partial repaint. After any change it must equal a fresh full redraw.
class Repaint : public MeasureScene, public testing::WithParamInterface<double> {
protected:
  static constexpr int Width = 160;
  static constexpr int Height = 120;

  Repaint() {
    group.OnInvalidate = [this](tqvRegionOfInterestGroup &g, const TRect &rect) { pointer.PaintRoiArea(g, rect); };
    group.SetSelectionColor(0x00FFFF);
    group.SetDisabledColor(0x303030);
    group.SetScale(GetParam());
    QImage composite(Width, Height, QImage::Format_RGB32);
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        composite.setPixel(x, y, qRgb(x * 7 % 256, y * 3 % 256, (x * y) % 256));
    group.SetBackground(&composite, true);
    image.Width = group.Background().width();
    image.Height = group.Background().height();
  }

  QImage FullRedraw() {
    QImage picture = group.Background().copy();
    QPainter painter(&picture);
    group.DrawAll(painter);
    return picture;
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

  tPictureImageControl image;
  ImagePointer pointer{channels, measure, group, image};
};

TEST_P(Repaint, PartialRepaintsEqualAFullRedraw) {
  std::mt19937 random(7);
  AddRois(random);
  image.Picture = FullRedraw();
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
    ASSERT_EQ(image.Picture, FullRedraw()) << "step " << step << " at scale " << GetParam();
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, Repaint, testing::Values(1.0, 0.5));

} // namespace
