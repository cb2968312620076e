#include "picture/reduce.h"

#include "picture/parallel_for.h"

#include <algorithm>
#include <vector>

namespace tavorn {

namespace {

// Where each output band starts along a side of `from` pixels reduced to
// `to`: source pixel i goes to output i * to / from, so the bands are
// contiguous runs, one for each output pixel.
std::vector<int> bandStarts(int from, int to) {
    std::vector<int> start(static_cast<size_t>(to) + 1, from);
    for (int i = from - 1; i >= 0; --i) start[size_t(int64_t(i) * to / from)] = i;
    return start;
}

// One output row: the band's source rows added column by column first (a
// plain loop the compiler vectorises), then each output pixel's run of
// columns. Sum is wide enough for the band's rows.
template <size_t ch, class Sum>
void reduceRow(const uint8_t* src, size_t srcStride, const std::vector<int>& cols, int y0, int y1, int dw,
               Sum* sums, size_t n, uint8_t* d) {
    const uint8_t* first = src + size_t(y0) * srcStride;
    for (size_t i = 0; i < n; ++i) sums[i] = first[i];
    for (int y = y0 + 1; y < y1; ++y) {
        const uint8_t* p = src + size_t(y) * srcStride;
        for (size_t i = 0; i < n; ++i) sums[i] = Sum(sums[i] + p[i]);
    }
    for (int x = 0; x < dw; ++x) {
        uint64_t acc[ch] = {};
        const int begin = cols[size_t(x)], end = cols[size_t(x) + 1];
        for (const Sum* c = sums + size_t(begin) * ch; c < sums + size_t(end) * ch; c += ch)
            for (size_t k = 0; k < ch; ++k) acc[k] += c[k];
        const uint64_t count = uint64_t(end - begin) * uint64_t(y1 - y0);
        for (size_t k = 0; k < ch; ++k) d[size_t(x) * ch + k] = uint8_t((acc[k] + count / 2) / count);
    }
}

// The channel count fixed at compile time, so the inner loops unroll.
template <size_t ch>
void reduceBoxes(const uint8_t* src, size_t srcStride, int sw, int sh, uint8_t* dst, size_t dstStride, int dw,
                 int dh) {
    const std::vector<int> cols = bandStarts(sw, dw), rows = bandStarts(sh, dh);
    // Output rows are independent: a large picture shares them out among threads.
    const unsigned threads = int64_t(sw) * sh >= (1 << 20) ? hardwareThreads() : 1;
    const size_t n = size_t(sw) * ch;
    struct Sums {
        std::vector<uint16_t> narrow; // up to 257 rows of 255
        std::vector<uint32_t> wide;
    };
    parallelFor(
        size_t(dh), threads, [] { return Sums(); },
        [&](Sums& s, size_t dy) {
            const int y0 = rows[dy], y1 = rows[dy + 1];
            uint8_t* d = dst + dy * dstStride;
            if (y1 - y0 <= 257) {
                s.narrow.resize(n);
                reduceRow<ch>(src, srcStride, cols, y0, y1, dw, s.narrow.data(), n, d);
            } else {
                s.wide.resize(n);
                reduceRow<ch>(src, srcStride, cols, y0, y1, dw, s.wide.data(), n, d);
            }
        });
}

} // namespace

void reducePixels(const uint8_t* src, size_t srcStride, int sw, int sh, int channels, uint8_t* dst,
                  size_t dstStride, int dw, int dh) {
    switch (channels) {
    case 1: return reduceBoxes<1>(src, srcStride, sw, sh, dst, dstStride, dw, dh);
    case 3: return reduceBoxes<3>(src, srcStride, sw, sh, dst, dstStride, dw, dh);
    case 4: return reduceBoxes<4>(src, srcStride, sw, sh, dst, dstStride, dw, dh);
    default: break;
    }
}

Bitmap reducedRgb24(const Bitmap& source, int dw, int dh) {
    if (source.empty() || dw <= 0 || dh <= 0) return {};
    if (source.bpp() != 24) return reducedRgb24(source.toRgb24(), dw, dh);
    dw = std::min(dw, source.width());
    dh = std::min(dh, source.height());
    Bitmap out(dw, dh, 24);
    reducePixels(source.row(0), size_t(source.stride()), source.width(), source.height(), 3, out.row(0),
                 size_t(out.stride()), dw, dh);
    return out;
}

} // namespace tavorn
