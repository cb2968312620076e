#pragma once
// Internals of the filtered resize, shared by the scalar and AVX2 kernels and
// visible to the tests.

#include "picture/bitmap.h"

#include <cstdint>
#include <vector>

namespace tavorn::resize_detail {

// The kernel f(x), evaluated in single precision.
float filterValue(int filter, float x);

// Source index of position j on an axis of n pixels: mirrored once about the
// first pixel (not repeated) and about the outer edge of the last (repeated);
// whatever still falls outside is held at the nearest edge.
inline int mirrorIndex(int j, int n) {
    if (j < 0) j = -j;
    else if (j >= n) j = 2 * n - 1 - j;
    if (j < 0) return 0;
    if (j >= n) return n - 1;
    return j;
}

// Smallest positive float m, near 1/d, for which int(float(n) * m) == n / d for
// every n in 0..256 d (checked exhaustively), so that a clamped sum divides by one
// multiplication; 0 when there is none or d is out of the checked range.
float exactReciprocal(int32_t d);
inline constexpr int32_t kMaxFastDivisor = 16384;

// The contributor lists of one axis. Each output takes a contiguous run of
// positions j (before mirroring) with one weight each; zero weights at both ends of
// a run are trimmed, inner zeros stay (they add nothing).
struct AxisPlan {
    int inCount = 0, outCount = 0;
    std::vector<int32_t> jStart;     // first position of each run
    std::vector<int32_t> tapOffset;  // outCount + 1 offsets into weights
    std::vector<int32_t> weights;
    std::vector<int32_t> wsum;
    std::vector<float> multiplier;   // exactReciprocal(wsum) for the fast lines
    std::vector<uint8_t> special;    // 1: the line takes the exact 64-bit path
    bool wide = false;               // sums may not fit 32 bits (single-pixel target)
    int jMin = 0, jMax = -1;         // positions the runs cover together
    int taps(int i) const { return tapOffset[size_t(i) + 1] - tapOffset[size_t(i)]; }
    const int32_t* weightsOf(int i) const { return weights.data() + tapOffset[size_t(i)]; }
};

// Builds the lists of an axis of inCount source pixels resized to outCount.
AxisPlan buildAxisPlan(int inCount, int outCount, int filter, float support);

// The value of one output channel from its sums, on the exact path: truncating
// division by wsum, the unsigned shift when wsum is 0, then limited to 0..255.
inline uint8_t finishExact(int64_t sum, int64_t wsum) {
    int64_t v = wsum != 0 ? sum / wsum : int64_t(uint32_t(sum) >> 8);
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}
// The same for a fast line (wsum > 0, multiplier m = exactReciprocal(wsum)).
inline uint8_t finishFast(int32_t sum, float m) {
    if (sum < 0) return 0;
    int32_t q = int32_t(float(sum) * m);
    return uint8_t(q > 255 ? 255 : q);
}

// Horizontal pass over the listed source rows, into rows of the intermediate picture.
struct HorizontalJob {
    const AxisPlan* plan;
    const Bitmap* source;           // 24 bpp
    uint8_t* inter;                 // intermediate rows, 3 x outCount bytes each
    size_t interStride;
    const int* rows;                // source rows to compute
    int rowCount;
    const std::vector<int32_t>* mirror; // source index of each position jMin..jMax
    const std::vector<int16_t>* groups; // AVX2: weights in groups of four taps
    const std::vector<int32_t>* groupOffset;
};
// Vertical pass: output rows [r0, r1) of the target from the intermediate picture.
struct VerticalJob {
    const AxisPlan* plan;
    const uint8_t* inter;
    size_t interStride;
    int rowBytes;                   // 3 x width
    Bitmap* target;
    int r0, r1;
    const std::vector<int32_t>* tapRow;    // per nonzero tap: intermediate row
    const std::vector<int32_t>* tapWeight; // per nonzero tap: weight
    const std::vector<int32_t>* tapOffset; // outCount + 1
};

// The exact-path pieces the AVX2 kernels share with the scalar ones: one pixel
// of the horizontal pass (e at its first tap, 3 bytes to out), one target row.
void horizontalPixelExact(const AxisPlan& p, int i, const uint8_t* e, uint8_t* out);
void verticalRowExact(const VerticalJob& job, int r, std::vector<int64_t>& acc);

void horizontalScalar(const HorizontalJob& job);
void verticalScalar(const VerticalJob& job);
void horizontalAvx2(const HorizontalJob& job);
void verticalAvx2(const VerticalJob& job);

// Fills ext with the source row laid out over positions jMin.. (plus zero padding).
void extendRow(const uint8_t* row, const std::vector<int32_t>& mirror, int inCount, int jMin, uint8_t* ext,
               size_t extBytes);

} // namespace tavorn::resize_detail
