#pragma once
// How much a generated JPEG lost: the structural similarity (SSIM) of two
// pictures' luma, computed as the usual reference does (Gaussian window
// sigma 1.5 truncated at 3.5 sigma, K1 0.01, K2 0.03, population covariance,
// data range 255, mean over the pixels whose window lies inside the picture).

#include "picture/bitmap.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tavorn {

// 8-bit luma, rounded as a JPEG encoder computes it (0.299 R + 0.587 G + 0.114 B).
std::vector<uint8_t> lumaPlane(const Bitmap& bmp);

// Nothing when the sizes differ or a side is shorter than the 11-pixel window,
// or when `cancelled` (asked every few rows, from the worker threads) says to stop.
std::optional<double> ssimOfPlanes(const uint8_t* x, const uint8_t* y, int width, int height,
                                   const std::function<bool()>& cancelled = {});
std::optional<double> ssimLuma(const Bitmap& a, const Bitmap& b);

// "SSIM 0,987": three decimals with the decimal comma.
std::string ssimText(double ssim);

} // namespace tavorn
