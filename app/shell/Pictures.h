#pragma once

#include <QIcon>

class QPainter;
class tImageList;

/// \brief The window's 32 x 32 command pictures, drawn in code so that they
/// stay sharp at any screen density.

/// The zoom commands' pictures, after the 27 of the original list.
constexpr int PictureZoomIn = 27;
constexpr int PictureZoomOut = 28;
constexpr int PictureZoomFit = 29;
constexpr int PictureZoomActual = 30;
constexpr int PictureUndo = 31;
constexpr int PictureRedo = 32;
/// The number of picture indices the commands use.
constexpr int PictureCount = 33;

/// Draws picture `Index` into the 32 x 32 square at the painter's origin;
/// indices no command uses draw nothing.
void DrawPicture(QPainter &Painter, int Index);
/// The picture as an icon with renderings for 1x to 3x screens.
QIcon MakePicture(int Index);
/// Fills the list with all PictureCount pictures, index for index.
void FillPictures(tImageList &Images);
