#pragma once
// Photos with an EXIF orientation, made by hand: the TIFF block in either byte
// order, the APP1 segment that carries it, and the stored pixels of an upright
// picture for each orientation, worked out from how EXIF describes the values
// (where the stored first row and first column end up when shown).

#include "picture/bitmap.h"
#include "picture/codecs.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace tavorn::test {

// Bytes of a TIFF block in one byte order.
struct TiffWriter {
    bool bigEndian = false;
    Bytes bytes;
    TiffWriter& u8(unsigned v) {
        bytes.push_back(uint8_t(v));
        return *this;
    }
    TiffWriter& u16(unsigned v) { return bigEndian ? u8(v >> 8).u8(v) : u8(v).u8(v >> 8); }
    TiffWriter& u32(uint32_t v) { return bigEndian ? u16(v >> 16).u16(v & 0xFFFF) : u16(v & 0xFFFF).u16(v >> 16); }
    TiffWriter& header(uint32_t firstDirectory) {
        if (bigEndian) u8('M').u8('M');
        else u8('I').u8('I');
        return u16(42).u32(firstDirectory);
    }
    // A directory entry whose value fits in the entry (up to four bytes).
    TiffWriter& entry(unsigned tag, unsigned type, uint32_t count, unsigned shortValue) {
        return u16(tag).u16(type).u32(count).u16(shortValue).u16(0);
    }
};

// A camera-like first directory: the orientation between other tags, a
// following directory (the thumbnail's) and its data after it.
inline Bytes exifBlock(int orientation, bool bigEndian) {
    TiffWriter t{bigEndian, {}};
    t.header(8);
    t.u16(4);
    t.entry(0x010F, 2, 4, 0); // Make and Model: empty texts, inline
    t.entry(0x0110, 2, 4, 0);
    t.entry(0x0112, 3, 1, unsigned(orientation));
    t.entry(0x011A, 5, 1, 0); // XResolution: its offset is nonsense, never read
    t.u32(8 + 2 + 4 * 12 + 4); // next directory
    t.u16(1).entry(0x0112, 3, 1, 1).u32(0);
    return t.bytes;
}

// The file with an APP1 "Exif" segment holding the block right after SOI.
inline Bytes withExif(const Bytes& jpeg, const Bytes& tiff) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    const size_t length = 2 + 6 + tiff.size();
    for (unsigned v : {0xFFu, 0xE1u, unsigned(length >> 8), unsigned(length & 0xFF)}) out.push_back(uint8_t(v));
    for (char c : {'E', 'x', 'i', 'f', '\0', '\0'}) out.push_back(uint8_t(c));
    out.insert(out.end(), tiff.begin(), tiff.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

// Where the stored picture's first row and first column are seen, per value.
enum class Side { Top, Bottom, Left, Right };
struct OrientationSides {
    Side firstRow, firstColumn;
};
inline OrientationSides sidesOf(int orientation) {
    static const OrientationSides table[9] = {
        {Side::Top, Side::Left},     {Side::Top, Side::Left},   {Side::Top, Side::Right},
        {Side::Bottom, Side::Right}, {Side::Bottom, Side::Left}, {Side::Left, Side::Top},
        {Side::Right, Side::Top},    {Side::Right, Side::Bottom}, {Side::Left, Side::Bottom},
    };
    return table[orientation];
}

// The pixels a file of this orientation stores for an upright picture.
inline Bitmap storedPixels(const Bitmap& upright, int orientation) {
    const OrientationSides s = sidesOf(orientation);
    const bool turned = s.firstRow == Side::Left || s.firstRow == Side::Right;
    const int uw = upright.width(), uh = upright.height();
    Bitmap stored(turned ? uh : uw, turned ? uw : uh, upright.bpp());
    stored.palette() = upright.palette();
    for (int sy = 0; sy < stored.height(); ++sy)
        for (int sx = 0; sx < stored.width(); ++sx) {
            int ux, uy;
            if (!turned) {
                uy = s.firstRow == Side::Top ? sy : uh - 1 - sy;
                ux = s.firstColumn == Side::Left ? sx : uw - 1 - sx;
            } else {
                ux = s.firstRow == Side::Left ? sy : uw - 1 - sy;
                uy = s.firstColumn == Side::Top ? sx : uh - 1 - sx;
            }
            if (upright.hasPalette()) {
                stored.setIndex(sx, sy, upright.index(ux, uy));
                continue;
            }
            const size_t n = upright.bpp() == 15 ? 2 : size_t(upright.bpp()) / 8;
            std::memcpy(stored.row(sy) + size_t(sx) * n, upright.row(uy) + size_t(ux) * n, n);
        }
    return stored;
}

// Solid 16x16 blocks (whole JPEG blocks, colour subsampling included), each
// its own colour, so that the blocks' inner pixels come through JPEG intact.
inline constexpr int kBlock = 16;
inline Bitmap blockPicture(int columns, int rows) {
    static const Rgb colours[] = {{230, 30, 30}, {30, 200, 40}, {40, 50, 220}, {240, 230, 40},
                                  {30, 220, 230}, {220, 40, 220}, {250, 250, 250}, {20, 20, 20}};
    Bitmap b(columns * kBlock, rows * kBlock, 24);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x)
            b.setPixel(x, y, colours[((y / kBlock) * columns + x / kBlock) % 8]);
    return b;
}

// "" when the centre of each block of blockPicture(columns, rows), shown
// `scale` times smaller, has its colour within a few levels; at(x, y) gives
// the shown picture's colour.
template <class PixelAt>
std::string blockCentresDiffer(PixelAt&& at, int columns, int rows, int scale) {
    const Bitmap want = blockPicture(columns, rows);
    const int block = kBlock / scale;
    for (int by = 0; by < rows; ++by)
        for (int bx = 0; bx < columns; ++bx) {
            const Rgb got = at(bx * block + block / 2, by * block + block / 2);
            const Rgb c = want.pixel(bx * kBlock + kBlock / 2, by * kBlock + kBlock / 2);
            if (std::abs(got.r - c.r) > 40 || std::abs(got.g - c.g) > 40 || std::abs(got.b - c.b) > 40)
                return "block " + std::to_string(bx) + "," + std::to_string(by);
        }
    return "";
}

} // namespace tavorn::test
