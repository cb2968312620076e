#include "effects/fit_preview.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace tavorn {

FitSize FitInside(int width, int height, int boxWidth, int boxHeight) {
    if (width <= 0 || height <= 0 || boxWidth <= 0 || boxHeight <= 0) return {};
    if (width <= boxWidth && height <= boxHeight) return {width, height};
    // Compare w/bw with h/bh without rounding: the tighter side takes the box.
    if (int64_t(width) * boxHeight >= int64_t(height) * boxWidth)
        return {boxWidth, std::max(1, int(int64_t(height) * boxWidth / width))};
    return {std::max(1, int(int64_t(width) * boxHeight / height)), boxHeight};
}

namespace {

constexpr int kSamples = 4;

// The sample positions inside [begin, end): every one when there are few.
int samplesOf(int64_t begin, int64_t end, int* out) {
    const int64_t span = std::max<int64_t>(end - begin, 1);
    if (span <= kSamples) {
        for (int k = 0; k < span; ++k) out[k] = int(begin + k);
        return int(span);
    }
    for (int k = 0; k < kSamples; ++k) out[k] = int(begin + (2 * k + 1) * span / (2 * kSamples));
    return kSamples;
}

} // namespace

Bitmap FitPreview(const Bitmap& source, int boxWidth, int boxHeight) {
    if (source.bpp() != 24 && !source.empty()) return FitPreview(source.toRgb24(), boxWidth, boxHeight);
    const FitSize fit = FitInside(source.width(), source.height(), boxWidth, boxHeight);
    if (fit.width == source.width() && fit.height == source.height()) return source;
    if (fit.width == 0) return {};
    const int sw = source.width(), sh = source.height();

    std::vector<int> colOffset(size_t(fit.width) * kSamples);
    std::vector<int> colCount(size_t(fit.width));
    for (int x = 0; x < fit.width; ++x) {
        int* s = &colOffset[size_t(x) * kSamples];
        colCount[size_t(x)] = samplesOf(int64_t(x) * sw / fit.width, int64_t(x + 1) * sw / fit.width, s);
        for (int k = 0; k < colCount[size_t(x)]; ++k) s[k] *= 3;
    }

    Bitmap out(fit.width, fit.height, 24);
    int rows[kSamples];
    for (int y = 0; y < fit.height; ++y) {
        const int ny = samplesOf(int64_t(y) * sh / fit.height, int64_t(y + 1) * sh / fit.height, rows);
        const uint8_t* src[kSamples];
        for (int k = 0; k < ny; ++k) src[k] = source.row(rows[k]);
        uint8_t* o = out.row(y);
        for (int x = 0; x < fit.width; ++x, o += 3) {
            const int* cols = &colOffset[size_t(x) * kSamples];
            const int nx = colCount[size_t(x)];
            unsigned r = 0, g = 0, b = 0;
            for (int j = 0; j < ny; ++j)
                for (int i = 0; i < nx; ++i) {
                    const uint8_t* p = src[j] + cols[i];
                    r += p[0];
                    g += p[1];
                    b += p[2];
                }
            const unsigned n = unsigned(nx * ny), half = n / 2;
            o[0] = uint8_t((r + half) / n);
            o[1] = uint8_t((g + half) / n);
            o[2] = uint8_t((b + half) / n);
        }
    }
    return out;
}

} // namespace tavorn
