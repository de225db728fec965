// Rotation by quarter turns, mirroring, and the darkened crop preview.
#pragma once

#include "TPixelView.h"

#include <QImage>
#include <QRect>

namespace vantorel {

// A new 24-bit bitmap: code 1 turned 90° clockwise, 2 counter-clockwise, 3 by 180° (codes 1 and 2
// swap width and height), 4 mirrored left to right. Any other code, an empty or non-24-bit source,
// or too little memory gives a null image. Runs on any thread.
QImage RotateBitmap(const TPixelView& source, int code);

// A new 24-bit bitmap turned as an EXIF orientation asks to show the picture upright: 2 mirrored
// left to right, 3 turned by 180°, 4 mirrored top to bottom, 5 transposed, 6 turned 90° clockwise,
// 7 transversed, 8 turned 90° counter-clockwise; 1 (or any other value) gives a copy. Every pixel
// lands exactly where the turn puts it, whatever the size. A null image on too little memory.
QImage OrientBitmap(const QImage& source, int orientation);

// Halves every channel inside the rectangle (left, top, right and bottom exclusive as QRect's
// x, y, x + width, y + height), clipped to the bitmap. The bitmap must be 24-bit.
void DarkenRect(QImage& bitmap, const QRect& rect);

} // namespace vantorel
