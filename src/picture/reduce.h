#pragma once
// The one way a picture is made smaller for the screen: every output pixel is
// the mean of the source pixels it covers (a box filter), rounded. Every pixel
// counts, so fine detail averages out instead of shimmering, and one pass over
// the source rows keeps it quick.

#include "picture/bitmap.h"

#include <cstddef>
#include <cstdint>

namespace tavorn {

// `channels` (1, 3 or 4) interleaved 8-bit channels a pixel (alpha premultiplied),
// source sw x sh reduced to dw x dh; dw <= sw and dh <= sh, all positive.
void reducePixels(const uint8_t* src, size_t srcStride, int sw, int sh, int channels, uint8_t* dst,
                  size_t dstStride, int dw, int dh);

// A 24 bpp copy of `source` (any depth) reduced to dw x dh (each at most the
// source's side); empty for an empty picture or size.
Bitmap reducedRgb24(const Bitmap& source, int dw, int dh);

} // namespace tavorn
