#pragma once
// Drawing bridge: windows turn a Bitmap into a QImage only to show it.

#include "picture/bitmap.h"

#include <QImage>

namespace tavorn {

// Deep copy; palette bitmaps become indexed images, 15/16 bpp become RGB32.
// A transparent colour, when set and asked for, is left unpainted (alpha 0).
// A null image when the copy cannot be allocated.
QImage toQImage(const Bitmap& bmp, bool honourTransparent = false);
// 24 bpp copy of any QImage (alpha dropped).
Bitmap fromQImage(const QImage& image);
// A picture Qt's readers decoded as stored (auto-transform off), turned
// upright for its EXIF orientation exactly as the JPEG decoder turns it
// (picture/exif.h); unchanged for orientation 1. Null when there is no memory.
QImage orientedUpright(const QImage& stored, int orientation);
// `image` at `size` for the screen. Smaller goes through the one box-mean
// reducer (picture/reduce.h), reading a 24-bit image straight from its rows
// (no 32-bit copy of a large photo) and keeping a 32-bit image's format so it still
// draws by plain copies; a side that grows goes through Qt's smooth scaling.
// Null for a null image or an empty size, or when there is no memory.
QImage reducedImage(const QImage& image, QSize size);
// The same for a Bitmap, without a full-size QImage copy first when it is
// 24 bpp and shrinks (a preview's decode is reduced straight from its rows).
QImage reducedImage(const Bitmap& bmp, QSize size);

} // namespace tavorn
