/*
 * Prepares the QImage that RenderComposite fills with the channels' pixels, and scales a finished
 * composite to the view's size. Without a valid image size the result is a null image.
 */
#include "Composite.h"

void RenderCompositeImage(const TChannels &Channels, std::int32_t Width, std::int32_t Height, bool ShowMask,
                          QImage &Composite) {
  if (Width <= 0 || Height <= 0) {
    Composite = QImage();
    return;
  }
  // The previous picture's memory is reused while nobody else holds it:
  // fresh pages cost more than the rendering itself.
  if (Composite.width() != Width || Composite.height() != Height || Composite.format() != CompositeFormat ||
      !Composite.isDetached())
    Composite = QImage(Width, Height, CompositeFormat);
  if (Composite.isNull())
    throw std::bad_alloc();

  // The row stride is passed in 32-bit words, not bytes, hence the division.
  RenderComposite(Channels, Width, Height, ShowMask, reinterpret_cast<std::uint32_t *>(Composite.bits()),
                  static_cast<std::size_t>(Composite.bytesPerLine()) / sizeof(std::uint32_t));
}

QImage ScaleToView(const QImage &Source, double Scale) {
  if (Source.isNull())
    return QImage();
  if (Scale == 1)
    return Source;
  // Ties go to the even number: 5 x 3 at scale 0.5 gives 2.5 and 1.5, so 2 x 2.
  const auto width = RoundHalfEven(Source.width() * Scale);
  const auto height = RoundHalfEven(Source.height() * Scale);
  if (width <= 0 || height <= 0)
    return QImage();
  return AreaAverageScaled(Source, static_cast<int>(width), static_cast<int>(height));
}
