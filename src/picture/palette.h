#pragma once
// Colour tables: the system palettes, the nearest-colour mapping onto a table,
// and how long a picture's table is once written.

#include "picture/bitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tavorn {

// Black and white.
const std::vector<Rgb>& blackWhitePalette();
// The 16 colours of the standard system palette (black, maroon, green, olive,
// navy, purple, teal, silver, grey, red, lime, yellow, blue, fuchsia, aqua, white).
const std::vector<Rgb>& systemPalette16();
// The 256-entry halftone palette (the system halftone table: 20 static colours
// and a 6x6x6 colour cube at steps of 0x33, the rest filled by greys).
const std::vector<Rgb>& halftonePalette256();
// The table a plain conversion to 1, 4 or 8 bpp uses: black/white, the 16
// system colours, the halftone palette.
const std::vector<Rgb>& systemPaletteFor(int bpp);

// First entry of least squared RGB distance; 0 for an empty table.
int nearestPaletteIndex(const std::vector<Rgb>& palette, Rgb c);

// The same answer as nearestPaletteIndex, fast enough for whole pictures. RGB
// space is cut into 32x32x32 cells of 8x8x8 values; for each cell touched, the
// entries that can be nearest to some colour inside it are listed once (an
// entry whose least distance to the cell exceeds the smallest greatest distance
// of any entry can never win). A colour then searches only its cell's short
// list, in table order, so ties go to the first entry; the answer for a colour
// whose cell has several candidates is kept, so each is searched once.
class NearestColour {
public:
    // At most 256 entries, at least one.
    explicit NearestColour(const std::vector<Rgb>& palette);
    ~NearestColour();
    NearestColour(const NearestColour&) = delete;
    NearestColour& operator=(const NearestColour&) = delete;

    uint8_t map(uint8_t r, uint8_t g, uint8_t b) {
        const uint32_t key = uint32_t(r) << 16 | uint32_t(g) << 8 | b;
        if (key == lastKey_) return lastIndex_; // neighbouring pixels are often equal
        lastKey_ = key;
        lastIndex_ = lookUp(key, r, g, b);
        return lastIndex_;
    }

private:
    uint8_t lookUp(uint32_t key, uint8_t r, uint8_t g, uint8_t b);
    void buildCell(size_t cell);

    std::vector<Rgb> pal_;
    std::vector<int32_t> cellStart_; // into candidates_; -1 until the cell is first met
    std::vector<uint16_t> cellCount_;
    std::vector<uint8_t> candidates_;
    // Per-colour answers (2^24 entries) and which of them are known, made on first need.
    uint8_t* answer_ = nullptr;
    uint8_t* known_ = nullptr;
    uint32_t lastKey_ = 0xFFFFFFFFu;
    uint8_t lastIndex_ = 0;
};

// The length of the table a PNG (or any table of up to 2^bpp entries) stores for
// a 1, 4 or 8 bpp picture: its own table lengthened up to the highest index in
// use (the entries added are black, as the picture shows such pixels), and at
// most 2^bpp entries.
size_t paletteLengthInUse(const Bitmap& bmp);
// The highest palette index of any pixel; 0 for a picture without a table.
int highestIndex(const Bitmap& bmp);

} // namespace tavorn
