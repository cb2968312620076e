/*
 * Computes the size at which a picture fits a box and produces the reduced copy, passing 24 bpp
 * pixels to the reducer.
 */
#include "effects/fit_preview.h"

#include "picture/reduce.h"

#include <algorithm>

namespace tavorn {

FitSize FitInside(int width, int height, int boxWidth, int boxHeight) {
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return {};
    if (width <= boxWidth && height <= boxHeight) return {width, height};
    // Compare w/bw with h/bh without rounding: the tighter side takes the box.
    if (int64_t(width) * boxHeight >= int64_t(height) * boxWidth)
        return {boxWidth, std::max(1, int(int64_t(height) * boxWidth / width))};
    // Height is the tighter side here: 300 x 400 in a 100 x 100 box gives 75 x 100.
    return {std::max(1, int(int64_t(width) * boxHeight / height)), boxHeight};
}

Bitmap FitPreview(const Bitmap& source, int boxWidth, int boxHeight) {
    if (source.bpp() != 24 && !source.empty()) return FitPreview(source.toRgb24(), boxWidth, boxHeight);
    const FitSize fit = FitInside(source.width(), source.height(), boxWidth, boxHeight);
    if (fit.width == source.width() && fit.height == source.height()) return source;
    // Reached for a non-empty picture when the box has no area.
    if (fit.width == 0) return {};
    return reducedRgb24(source, fit.width, fit.height);
}

} // namespace tavorn
