#pragma once
// The export window's brightness and inversion arithmetic, without the window.

#include "picture/bitmap.h"

#include <cstdint>

namespace tavorn {

// One channel brightened (P > 0) or darkened (P < 0) by P percent: c + 2.55 P in
// exact decimal arithmetic, halves to the even neighbour, limited to 0..255.
uint8_t BrightenChannel(int c, int percent);

inline constexpr const char* kBadBrightnessText = "Brilho inválido!";

// Every pixel of the picture brightened by percent (-100..100; outside that range
// throws PictureError kBadBrightnessText). Palette pictures take the nearest colour.
void BrightenBitmap(Bitmap& picture, int percent);

// The export's inversion: 255 and then 0 are first replaced by 254 and 1, then each
// channel becomes 254 - c (so the result lies in 1..253).
uint8_t ExportInvertChannel(int c);
void ExportInvert(Bitmap& picture);

// The export window's working picture: the pristine picture brightened by
// percent, then inverted when asked, computed afresh so that taking the
// inversion back gives the brightened picture exactly. 24 and 32 bpp go in
// one pass from the source rows, into `recycled`'s pixels when it has the same
// size and depth (a fresh 25 MB block costs as much as the pass itself).
Bitmap ExportAdjusted(const Bitmap& pristine, int percent, bool invert, Bitmap recycled = {});

} // namespace tavorn
