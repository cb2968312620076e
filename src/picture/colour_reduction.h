#pragma once
// The popularity reduction of a picture to 256 colours, for the GIF writer.

#include "picture/bitmap.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tavorn {

// Colours are counted at full precision; as soon as more than 2,049 distinct
// ones turn up the count restarts with one more low bit dropped from each
// channel. The 256 most frequent colours (or reduced colours, as their mean)
// become the table, most frequent first, and each pixel takes the entry nearest
// to its own full colour. 1/4/8 bpp input is returned as it is.
Bitmap reduceToPalette256(const Bitmap& bmp);

// The same reduction in two steps, so that rows can be mapped while others
// are written: the table is chosen up front from a 24 bpp picture, then any
// row of it is mapped, in any order, from any thread.
class PaletteReduction {
public:
    // rgb24: 24 bpp, not empty.
    explicit PaletteReduction(const Bitmap& rgb24);
    const std::vector<Rgb>& palette() const { return palette_; }
    // The table index of each of `width` 24 bpp pixels.
    void mapRow(const uint8_t* rgb, uint8_t* indices, int width) const;

private:
    uint8_t nearest(int r, int g, int b) const;
    uint8_t nearestInList(uint32_t cell, int r, int g, int b) const;
    // Squared distance to entry i, then i: the least is the first of equals.
    uint32_t weigh(uint32_t i, int r, int g, int b) const;
    void buildCells(const std::vector<uint32_t>& fineCells);

    std::vector<Rgb> palette_;
    // The table as ints, for the distance sums.
    int red_[256] = {}, green_[256] = {}, blue_[256] = {};
    uint8_t everyEntry_[256] = {};
    // A channel's top six bits spread three apart: the three channels' spread
    // bits interleaved number the 4x4x4 cells of RGB space so that close
    // colours lie close in memory.
    uint32_t spread_[256] = {};
    // For each cell the picture touches, the entries that can be nearest to a
    // colour inside it, in table order. Up to kInRecord sit in the cell's two
    // records (padded with the last) and the cell is marked short; a longer list is
    // in candidates_, from listStart_, listCount_ long. A cell no pixel falls
    // in is neither.
    static constexpr uint32_t kInRecord = 8;
    struct alignas(16) Cell {
        uint8_t redGreen[8]; // red and green of each candidate in turn
        uint8_t blue[4];
        uint8_t index[4];
    };
    std::unique_ptr<Cell[]> cells_;
    std::vector<uint64_t> shortCell_;
    std::vector<uint32_t> listStart_;
    std::vector<uint16_t> listCount_;
    std::vector<uint8_t> candidates_;
};

} // namespace tavorn
