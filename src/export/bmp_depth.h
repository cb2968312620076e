#pragma once
// The export's Bitmap depth: which depth a Bitmap file is written at, and the
// plain colour conversion to it.

#include "picture/bitmap.h"

namespace tavorn {

// The export window's Bitmap depth list, in list order.
enum class BmpDepth { Automatic, Bpp1, Bpp4, Bpp8, Bpp15, Bpp16, Bpp24, Bpp32 };
// displayBpp is the display's bits per pixel (32 when there is no display).
int bmpDepthBits(BmpDepth d, int displayBpp);
// The conversion of the export's Bitmap format: a plain colour mapping to the
// chosen depth (1: black/white table, 4: system palette, 8: halftone palette).
// A bitmap already at that depth is returned unchanged.
Bitmap convertForBmp(const Bitmap& bmp, BmpDepth d, int displayBpp);

} // namespace tavorn
