#pragma once
// The effects window's pixel arithmetic, without the window.

#include "picture/bitmap.h"

namespace tavorn {

// Recomputes the whole work picture from the reference copy: each channel plus its
// offset (-255..255), limited to 0..255. Positions outside the reference (the work
// picture is larger after an enlargement) read as black. The work picture comes
// out 24 bpp.
void ApplyColorChannels(const Bitmap& reference, Bitmap& work, int red, int green, int blue);

// 255 - c in every channel. A picture of another depth than 24 or 32 bpp becomes
// its 24 bpp copy first, as the effects window's work picture is, so twice gives
// the picture's colours back at any depth.
void InvertColors(Bitmap& picture);

struct PixelSize {
    int width = 0, height = 0;
    bool operator==(const PixelSize&) const = default;
};
// "Cristalizar"'s shrink: strength percent (2..100) of the picture's size, the
// remainder dropped, each side at least 10.
PixelSize CrystallizeShrinkSize(int width, int height, int strength);

// "Cristalizar": the reference shrunk to CrystallizeShrinkSize with the filter, then
// resized back to viewWidth x viewHeight with the same filter. Throws PictureError
// like FilteredResize.
Bitmap Crystallize(const Bitmap& reference, int strength, int viewWidth, int viewHeight, int filter);

} // namespace tavorn
