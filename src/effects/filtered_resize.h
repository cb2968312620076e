#pragma once
// The seven-filter resize shared by the effects window's resize panel and
// "Cristalizar": separable filtered rescaling, horizontal pass first, integer
// weights with 8 fractional bits. The arithmetic fixes every output byte; the
// implementation is free to vectorise and split the work as long as the bytes
// stay the same.

#include "picture/bitmap.h"

#include <array>
#include <string>

namespace tavorn {

// Positions in the filter list `filterList`.
enum ResizeFilter : int {
    FilterBox = 0,      // "Retangular"
    FilterTriangle = 1, // "Triangular"
    FilterHermite = 2,
    FilterBell = 3,
    FilterSpline = 4,
    FilterLanczos3 = 5,
    FilterMitchell = 6,
};
inline constexpr int kResizeFilterCount = 7;

// The entries of `filterList`, in list order.
const std::array<const char*, kResizeFilterCount>& ResizeFilterNames();
// The filter's default support radius.
float ResizeFilterSupport(int filter);

// Largest width or height the resize accepts (the picture layer's limits apply too:
// the intermediate picture, new width x source height, and the target must fit).
inline constexpr int kMaxResizeSide = int(kMaxSide);

struct ResizeOptions {
    bool scalarOnly = false; // skip the AVX2 kernels even where the processor has them
    int threads = 0;         // 0: one band per core
};

// Source into target. `radius` 0 means the filter's default support. The target
// becomes a 24 bpp bitmap of exactly newWidth x newHeight; the source is not changed.
// Throws PictureError (Portuguese message) for a size of 0, a size too large, an
// unknown filter, an empty source or memory that cannot be had; the target is then
// untouched.
void FilteredResize(int newWidth, int newHeight, int filter, float radius, const Bitmap& source, Bitmap& target,
                    const ResizeOptions& options = {});
// In place: the picture is both source and target.
void FilteredResize(int newWidth, int newHeight, int filter, float radius, Bitmap& picture,
                    const ResizeOptions& options = {});

// Whether the running processor gets the AVX2 kernels.
bool ResizeUsesAvx2();

} // namespace tavorn
