/*
 * Resizes a picture in two passes, horizontal and then vertical, with one of seven filter kernels.
 * For each target position, contributors lists source pixels with integer weights scaled by 256,
 * and pixelValue divides the weighted sum by the weight sum to give one channel byte. The
 * horizontal pass stores whole bytes in an intermediate picture that the vertical pass reads, so
 * the pass order and the truncation between passes both shape the result.
 */
#pragma once
// A plain transcription of the resize's arithmetic, one step after the other,
// with no care for speed: the yardstick the fast kernels are held to, byte for byte.

#include "picture/bitmap.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace tavorn::test::reference {

inline float sinc(float u) {
    // The limit at zero, handled apart because the quotient below would be 0/0.
    if (u == 0.0f) return 1.0f;
    float pu = 3.14159265358979f * u;
    return std::sin(pu) / pu;
}

inline float kernel(int filter, float x) {
    float t = std::fabs(x);
    switch (filter) {
    case 0: // box: 1 when -0.5 < x <= 0.5
        // Half open, so a center midway between two pixels takes just one: center 0.5 gives 0.5
        // for pixel 0, which counts, and -0.5 for pixel 1, which does not.
        if (x > -0.5f && x <= 0.5f) return 1.0f;
        return 0.0f;
    case 1: // triangle
        if (t < 1.0f) return 1.0f - t;
        return 0.0f;
    case 2: // Hermite
        if (t < 1.0f) return (2.0f * t - 3.0f) * t * t + 1.0f;
        return 0.0f;
    case 3: // Bell
        if (t < 0.5f) return 0.75f - t * t;
        if (t < 1.5f) {
            float u = t - 1.5f;
            return 0.5f * u * u;
        }
        return 0.0f;
    case 4: // B-spline
        if (t < 1.0f) return 0.5f * t * t * t - t * t + 2.0f / 3.0f;
        if (t < 2.0f) {
            float u = 2.0f - t;
            return u * u * u / 6.0f;
        }
        return 0.0f;
    case 5: // Lanczos3
        if (t < 3.0f) return sinc(t) * sinc(t / 3.0f);
        return 0.0f;
    case 6: // Mitchell, B = C = 1/3
        if (t < 1.0f) return (7.0f * t * t * t - 12.0f * t * t + 16.0f / 3.0f) / 6.0f;
        if (t < 2.0f) return (-(7.0f / 3.0f) * t * t * t + 12.0f * t * t - 20.0f * t + 32.0f / 3.0f) / 6.0f;
        return 0.0f;
    }
    return 0.0f;
}

inline float defaultSupport(int filter) {
    // Indexed directly by filter, which must be 0 to 6.
    const float r[] = {0.5f, 1.0f, 1.0f, 1.5f, 2.0f, 3.0f, 2.0f};
    return r[filter];
}

struct Contributor {
    int pixel;
    int32_t weight;
};
struct List {
    std::vector<Contributor> items;
    bool wide = false; // the single-pixel target: 64-bit sums
};

// Folds an index outside the line back inside. The left side mirrors around pixel 0, the right
// side repeats the edge pixel first: with n = 5, -1 gives 1, 5 gives 4 and 6 gives 3.
inline int sourceIndex(int j, int n) {
    int k = j;
    if (j < 0) k = -j;
    else if (j >= n) k = 2 * n - 1 - j;
    // Still outside (tiny sources): held at the edge.
    if (k < 0) k = 0;
    if (k > n - 1) k = n - 1;
    return k;
}

inline std::vector<List> contributors(int n, int d, int filter, float radius) {
    std::vector<List> lists(static_cast<size_t>(d));
    bool single = d == 1 && n > 1;
    // End pixels map onto end pixels: 5 to 3 gives scale 2/4 and centers 0, 2 and 4. A single
    // target pixel has no such span, so it uses 1/n and the middle of the line.
    float scale;
    if (single) scale = 1.0f / float(n);
    else if (n == 1) scale = float(d) / float(n);
    else scale = float(d - 1) / float(n - 1);
    for (int i = 0; i < d; ++i) {
        float center = single ? float(n - 1) / 2.0f : float(i) / scale;
        lists[size_t(i)].wide = single;
        if (scale < 1.0f) {
            float width = radius / scale;
            int left = int(std::floor(center - width));
            int right = int(std::ceil(center + width));
            for (int j = left; j <= right; ++j) {
                float arg = (center - float(j)) * scale;
                float value = kernel(filter, arg);
                // Reductions stretch the kernel by 1/scale, so multiplying by scale keeps the
                // weight sum near 256. The single-pixel target skips this: for a box over 2000
                // pixels, 256/2000 = 0.128 would round to zero everywhere.
                float scaled = single ? value * 256.0f : value * scale * 256.0f;
                int32_t weight = int32_t(std::lrint(scaled));
                if (weight == 0) continue;
                lists[size_t(i)].items.push_back({sourceIndex(j, n), weight});
            }
        } else {
            int left = int(std::floor(center - radius));
            int right = int(std::ceil(center + radius));
            for (int j = left; j <= right; ++j) {
                float value = kernel(filter, center - float(j));
                int32_t weight = int32_t(std::lrint(value * 256.0f));
                if (weight == 0) continue;
                lists[size_t(i)].items.push_back({sourceIndex(j, n), weight});
            }
        }
    }
    return lists;
}

inline uint8_t pixelValue(const List& list, const std::vector<int>& values) {
    int64_t sum = 0, wsum = 0;
    for (const Contributor& c : list.items) {
        sum += int64_t(c.weight) * values[size_t(c.pixel)];
        wsum += c.weight;
    }
    // Ordinary lists keep only the low 32 bits of the sum; wide ones divide the full 64-bit value.
    if (!list.wide) sum = int32_t(sum);
    int64_t v;
    // Division truncates: 32640 / 256 gives 127, not 128. With a zero weight sum the shift is
    // unsigned, so a sum of -1 becomes 16777215 and is held at 255.
    if (wsum != 0) v = sum / wsum;
    else v = int64_t(uint32_t(sum) >> 8);
    if (v > 255) v = 255;
    if (v < 0) v = 0;
    return uint8_t(v);
}

inline Bitmap resize(const Bitmap& source, int dw, int dh, int filter) {
    Bitmap src = source.toRgb24();
    int sw = src.width(), sh = src.height();
    float radius = defaultSupport(filter);
    Bitmap work(dw, sh, 24);
    Bitmap target(dw, dh, 24);
    std::vector<List> columns = contributors(sw, dw, filter, radius);
    std::vector<int> r(static_cast<size_t>(sw)), g(r), b(r);
    for (int y = 0; y < sh; ++y) {
        for (int x = 0; x < sw; ++x) {
            Rgb c = src.pixel(x, y);
            r[size_t(x)] = c.r;
            g[size_t(x)] = c.g;
            b[size_t(x)] = c.b;
        }
        for (int i = 0; i < dw; ++i) {
            const List& l = columns[size_t(i)];
            work.setPixel(i, y, {pixelValue(l, r), pixelValue(l, g), pixelValue(l, b)});
        }
    }
    std::vector<List> rows = contributors(sh, dh, filter, radius);
    // The buffers held rows of sw values; columns need sh, since the row lists index up to sh - 1.
    r.assign(size_t(sh), 0);
    g.assign(size_t(sh), 0);
    b.assign(size_t(sh), 0);
    for (int x = 0; x < dw; ++x) {
        for (int y = 0; y < sh; ++y) {
            Rgb c = work.pixel(x, y);
            r[size_t(y)] = c.r;
            g[size_t(y)] = c.g;
            b[size_t(y)] = c.b;
        }
        for (int k = 0; k < dh; ++k) {
            const List& l = rows[size_t(k)];
            target.setPixel(x, k, {pixelValue(l, r), pixelValue(l, g), pixelValue(l, b)});
        }
    }
    return target;
}

} // namespace tavorn::test::reference
