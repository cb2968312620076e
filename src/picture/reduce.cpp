#include "picture/reduce.h"

#include <algorithm>
#include <vector>

namespace tavorn {

namespace {

// The channel count fixed at compile time, so the inner loops unroll.
template <size_t ch>
void reduceBoxes(const uint8_t* src, size_t srcStride, int sw, int sh, uint8_t* dst, size_t dstStride, int dw,
                 int dh) {
    // Source column x adds into output column column[x]; each output column
    // covers perColumn of them.
    std::vector<uint32_t> column(static_cast<size_t>(sw));
    std::vector<uint32_t> perColumn(static_cast<size_t>(dw));
    for (int x = 0; x < sw; ++x) ++perColumn[column[size_t(x)] = uint32_t(int64_t(x) * dw / sw)];
    std::vector<uint64_t> sums(size_t(dw) * ch);
    int dy = 0, rows = 0;
    for (int y = 0; y < sh; ++y) {
        const uint8_t* p = src + size_t(y) * srcStride;
        for (int x = 0; x < sw; ++x, p += ch) {
            uint64_t* s = &sums[column[size_t(x)] * ch];
            for (size_t k = 0; k < ch; ++k) s[k] += p[k];
        }
        ++rows;
        const int next = y + 1 == sh ? dh : int(int64_t(y + 1) * dh / sh);
        if (next == dy) continue;
        for (; dy < next; ++dy) {
            uint8_t* d = dst + size_t(dy) * dstStride;
            for (int x = 0; x < dw; ++x) {
                const uint64_t n = uint64_t(std::max<uint32_t>(1, perColumn[size_t(x)])) * uint64_t(rows);
                for (size_t k = 0; k < ch; ++k) d[size_t(x) * ch + k] = uint8_t((sums[size_t(x) * ch + k] + n / 2) / n);
            }
        }
        std::fill(sums.begin(), sums.end(), 0);
        rows = 0;
    }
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
