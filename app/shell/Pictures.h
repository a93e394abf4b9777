#pragma once

#include <QIcon>

class QPainter;
class tImageList;

/// \brief The window's 32 x 32 command pictures, drawn in code so that they
/// stay sharp at any screen density.

/// The number of picture indices the commands use (the highest is 26).
constexpr int PictureCount = 27;

/// Draws picture `Index` into the 32 x 32 square at the painter's origin;
/// indices no command uses draw nothing.
void DrawPicture(QPainter &Painter, int Index);
/// The picture as an icon with renderings for 1x to 3x screens.
QIcon MakePicture(int Index);
/// Fills the list with all PictureCount pictures, index for index.
void FillPictures(tImageList &Images);
