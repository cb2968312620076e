#pragma once
// The small picture a window paints: a large 24 bpp picture reduced to fit a box
// in one pass over a few sample points per output pixel, so that showing the
// result of an effect costs little next to the effect itself.

#include "picture/bitmap.h"

namespace tavorn {

// Size of a width x height picture reduced to fit boxWidth x boxHeight, aspect
// kept, never enlarged, each side at least 1 (0 x 0 for an empty picture or box).
struct FitSize {
    int width = 0, height = 0;
    bool operator==(const FitSize&) const = default;
};
FitSize FitInside(int width, int height, int boxWidth, int boxHeight);

// `source` (any depth; 24 bpp is read directly) reduced to FitInside(...): every output pixel is the mean of
// up to 4 x 4 samples spread evenly over the source pixels it covers (all of them
// when it covers at most 4 x 4). A picture that fits comes back unchanged.
Bitmap FitPreview(const Bitmap& source, int boxWidth, int boxHeight);

} // namespace tavorn
