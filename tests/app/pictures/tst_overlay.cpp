// The overlay picture: the adhesions' edges are exactly the mask's particle
// edges, their insides and everything away from the drawings keep the
// composite, outlines and points are drawn, and the PNG decodes to the same
// picture.

#include <QtTest>

#include "OffscreenMain.h"
#include "Overlay.h"
#include "ParticleDetection.h"
#include "SyntheticRed.h"

class tOverlayTest : public QObject {
  Q_OBJECT

private slots:
  void adhesionsAreOutlinedWhereTheMaskIs();
  void cellsAndPointsAreDrawnAndThePngDecodes();
};

void tOverlayTest::adhesionsAreOutlinedWhereTheMaskIs() {
  const int w = 300, h = 200;
  const tUInt16s red = synthetic::MakeRedChannel(w, h, 3);
  tOverlayInput input;
  tParticleObjects particles;
  DetectParticles(red, w, h, 50, input.Labels, particles);
  QVERIFY(particles.size() > 5);
  input.Composite = QImage(w, h, QImage::Format_RGB32);
  input.Composite.fill(QColor(40, 0, 0));
  const QImage picture = OverlayPicture(input);
  QCOMPARE(picture.size(), QSize(w, h));
  std::vector<int> edgePixels(particles.size() + 1, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::uint16_t label = input.Labels[static_cast<std::size_t>(y * w + x)];
      const QRgb pixel = picture.pixel(x, y);
      if (pixel == qRgb(0, 255, 255)) {
        QVERIFY2(label != 0, qPrintable(QString("cyan outside the mask at %1,%2").arg(x).arg(y)));
        edgePixels[label] += 1;
      } else {
        QCOMPARE(pixel, qRgb(40, 0, 0));
      }
    }
  for (std::size_t label = 1; label < edgePixels.size(); ++label)
    QVERIFY2(edgePixels[label] > 0, qPrintable(QString("particle %1 not outlined").arg(label)));
}

void tOverlayTest::cellsAndPointsAreDrawnAndThePngDecodes() {
  tOverlayInput input;
  input.Composite = QImage(80, 60, QImage::Format_RGB32);
  input.Composite.fill(Qt::black);
  input.Cells.push_back({{{5, 5}, {40, 5}, {40, 40}, {5, 40}}, true, 1});
  input.Cells.push_back({{{50, 5}, {70, 5}, {70, 20}}, false, 0});
  input.Points.push_back({{60, 45}, true, 1});
  input.PointSize = 4;
  input.SquarePoints = true;
  const QImage picture = OverlayPicture(input);
  // A cell edge away from its number, the disabled cell, the square point's side.
  QCOMPARE(QColor(picture.pixel(20, 5)).red(), 255);
  QCOMPARE(QColor(picture.pixel(20, 5)).blue(), 0);
  QCOMPARE(QColor(picture.pixel(60, 5)).green(), 150);
  QCOMPARE(QColor(picture.pixel(60, 41)).red(), 255);
  QCOMPARE(QColor(picture.pixel(60, 41)).green(), 0);
  QCOMPARE(picture.pixel(2, 55), qRgb(0, 0, 0));
  // The numbers are drawn: the first cell's near its centre.
  bool numbered = false;
  for (int y = 10; y < 30 && !numbered; ++y)
    for (int x = 18; x < 36 && !numbered; ++x)
      numbered = QColor(picture.pixel(x, y)).red() > 200;
  QVERIFY(numbered);

  const std::string png = PngBytes(picture);
  QCOMPARE(png.substr(1, 3), std::string("PNG"));
  const QImage decoded = QImage::fromData(reinterpret_cast<const uchar *>(png.data()), static_cast<int>(png.size()));
  QCOMPARE(decoded.convertToFormat(QImage::Format_RGB32), picture);
}

FOCISCOPE_QTEST_MAIN(tOverlayTest)
#include "tst_overlay.moc"
