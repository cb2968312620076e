#pragma once
// Test helpers of the BMP/PCX codecs: reading files back with independent
// readers (ImageMagick, netpbm) through their PNM output, and little-endian
// byte builders for hand-made fixtures.

#include "picture/bitmap.h"
#include "picture/codecs.h"
#include "support/test_support.h"

#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace tavorn::test {

// Parses P4, P5 or P6 (maxval up to 255) into 24 bpp; nullopt when it is not one.
inline std::optional<Bitmap> parsePnm(const std::string& s) {
    size_t p = 0;
    auto skipSpace = [&] {
        while (p < s.size()) {
            if (s[p] == '#') {
                while (p < s.size() && s[p] != '\n') ++p;
            } else if (std::isspace(static_cast<unsigned char>(s[p]))) {
                ++p;
            } else {
                break;
            }
        }
    };
    auto number = [&]() -> long {
        skipSpace();
        long v = 0;
        bool any = false;
        while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
            v = v * 10 + (s[p++] - '0');
            any = true;
        }
        return any ? v : -1;
    };
    if (s.size() < 2 || s[0] != 'P' || (s[1] != '4' && s[1] != '5' && s[1] != '6')) return std::nullopt;
    const char kind = s[1];
    p = 2;
    long w = number(), h = number();
    long maxval = kind == '4' ? 1 : number();
    if (w <= 0 || h <= 0 || maxval <= 0 || maxval > 255) return std::nullopt;
    ++p; // the single white space before the raster
    Bitmap out(int(w), int(h), 24);
    const size_t rowBytes = kind == '4' ? size_t(w + 7) / 8 : size_t(w) * (kind == '5' ? 1 : 3);
    if (s.size() < p + rowBytes * size_t(h)) return std::nullopt;
    for (long y = 0; y < h; ++y) {
        const auto* r = reinterpret_cast<const uint8_t*>(s.data() + p + rowBytes * size_t(y));
        uint8_t* d = out.row(int(y));
        for (long x = 0; x < w; ++x) {
            if (kind == '4') {
                uint8_t v = (r[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255; // 1 is black in PBM
                d[3 * x] = d[3 * x + 1] = d[3 * x + 2] = v;
            } else {
                for (int c = 0; c < 3; ++c) {
                    unsigned v = kind == '5' ? r[x] : r[3 * x + c];
                    d[3 * x + c] = uint8_t((v * 255 + unsigned(maxval) / 2) / unsigned(maxval));
                }
            }
        }
    }
    return out;
}

// Runs a converter that writes PNM to its standard output and parses it.
inline std::optional<Bitmap> readWith(const std::vector<std::string>& argv) {
    std::string out, err;
    if (runProgram(argv, &out, &err) != 0) return std::nullopt;
    return parsePnm(out);
}

// The file as ImageMagick reads it.
inline std::optional<Bitmap> readWithImageMagick(const std::string& path) {
    return readWith({"convert", path, "-depth", "8", "ppm:-"});
}

// First differing pixel as text, or "" when equal (24 bpp views of both).
inline std::string firstDifference(const Bitmap& a, const Bitmap& b) {
    if (a.width() != b.width() || a.height() != b.height())
        return "size " + std::to_string(a.width()) + "x" + std::to_string(a.height()) + " vs " +
               std::to_string(b.width()) + "x" + std::to_string(b.height());
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            Rgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (!(p == q))
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p.r) + " " +
                       std::to_string(p.g) + " " + std::to_string(p.b) + " vs " + std::to_string(q.r) + " " +
                       std::to_string(q.g) + " " + std::to_string(q.b);
        }
    return "";
}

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
