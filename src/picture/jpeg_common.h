#pragma once
// What the JPEG encoder's parts share: the order of a block's coefficients,
// the failure text and the per-machine clones of the vector loops.

namespace tavorn {

// Zigzag position to natural (row-major) position in a block.
inline constexpr int kJpegNaturalOrder[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                              12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                              35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                              58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// And back: natural position to zigzag position.
struct JpegZigzagTable {
    int at[64]{};
    constexpr JpegZigzagTable() {
        for (int k = 0; k < 64; ++k) at[kJpegNaturalOrder[k]] = k;
    }
    constexpr int operator[](int natural) const { return at[natural]; }
};
inline constexpr JpegZigzagTable kJpegZigzagOf{};

inline constexpr const char* kJpegEncodeFailedText = "Erro ao gerar o JPEG";

} // namespace tavorn

// The machine's wider vectors where it has them (the integer maths is the
// same either way).
#define TAVORN_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
