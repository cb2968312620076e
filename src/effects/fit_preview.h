#pragma once
// The small picture a window paints: a large picture reduced to fit a box by
// the one reducer of the core (picture/reduce.h).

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
// the source pixels it covers. A picture that fits comes back unchanged.
Bitmap FitPreview(const Bitmap& source, int boxWidth, int boxHeight);

} // namespace tavorn
