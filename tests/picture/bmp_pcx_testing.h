#pragma once
// Test helpers of the BMP/PCX codecs: little-endian byte builders for
// hand-made fixtures, palette pictures, colour comparisons at reduced depth.
// Reading back with independent readers is in support/test_support.h.

#include "picture/bitmap.h"
#include "picture/codecs.h"
#include "support/test_support.h"

#include <string>
#include <vector>

namespace tavorn::test {

// 24 bpp copy keeping only the top `bits` of each channel, to compare readers
// that widen 5-bit samples differently (shift or bit replication).
inline Bitmap topBits(const Bitmap& b, int bits) {
    Bitmap out = b.toRgb24();
    const auto mask = uint8_t(0xFF << (8 - bits));
    for (size_t i = 0; i < out.byteCount(); ++i) out.data()[i] &= mask;
    return out;
}

// Little-endian builders for hand-made files.
struct ByteWriter {
    Bytes bytes;
    ByteWriter& u8(unsigned v) { bytes.push_back(uint8_t(v)); return *this; }
    ByteWriter& u16(unsigned v) { return u8(v).u8(v >> 8); }
    ByteWriter& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    ByteWriter& raw(std::initializer_list<unsigned> vs) {
        for (unsigned v : vs) u8(v);
        return *this;
    }
    ByteWriter& zeros(size_t n) { bytes.insert(bytes.end(), n, 0); return *this; }
    void set32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
    }
};

// A palette picture from its table and its rows of indices.
inline Bitmap fromRows(int w, int h, int bpp, const std::vector<Rgb>& pal, const std::vector<std::vector<int>>& idx) {
    Bitmap b(w, h, bpp);
    b.palette() = pal;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setIndex(x, y, idx[size_t(y)][size_t(x)]);
    return b;
}

// A picture with every depth's worth of variety: small, deterministic.
inline Bitmap paletteTestBitmap(int w, int h, int bpp, uint32_t seed) {
    Bitmap b(w, h, bpp);
    uint32_t s = seed;
    auto next = [&] { return s = s * 1664525u + 1013904223u; };
    if (bpp <= 8)
        for (auto& c : b.palette()) c = Rgb{uint8_t(next() >> 24), uint8_t(next() >> 24), uint8_t(next() >> 24)};
    for (int y = 0; y < h; ++y) {
        uint8_t* r = b.row(y);
        for (size_t i = 0; i < b.stride(); ++i) r[i] = uint8_t(next() >> 24);
        if (bpp == 15)
            for (int x = 0; x < w; ++x) r[2 * x + 1] &= 0x7F;
        if (bpp < 8 && (w * bpp) % 8) r[b.stride() - 1] &= uint8_t(0xFF << (8 - (w * bpp) % 8));
    }
    return b;
}

} // namespace tavorn::test
