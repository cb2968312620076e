#pragma once
// The entropy coding of a progressive JPEG file from its quantised
// coefficients: every scan's optimised Huffman tables, its header and its
// data, the same bytes libjpeg writes. Each scan's blocks are coded in bands
// on every core; only the state one band hands the next (the run of empty
// blocks and its correction bits) is joined in order.
#include "picture/codecs.h"
#include "picture/jpeg_common.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tavorn {

// A component's AC coefficients, only those not zero: most of a photo's are,
// so a 4K photo's take a fifth of the room of all 64 per block.
struct SparseBlocks {
    // Per block, row by row: bit k set when zigzag coefficient k (1..63) is
    // not zero; bit 0 (the DC's place) set when its values take two bytes.
    const uint64_t* mask = nullptr;
    const uint32_t* start = nullptr; // per block: where its values begin
    // Every block's nonzero coefficients in zigzag order: int8, or in a wide
    // block int16 in the machine's order.
    const uint8_t* values = nullptr;
};
inline constexpr uint64_t kWideBlock = 1;

struct ProgressiveComponent {
    int id = 0;
    int hSamp = 1, vSamp = 1;
    int dcTable = 0, acTable = 0;
    int blocksWide = 0, blocksHigh = 0;       // the component's own blocks, no MCU padding
    SparseBlocks ac;
    const int16_t* dc = nullptr;              // the blocks' DC coefficients, row by row
};

struct ProgressiveScan {
    int components = 0;
    std::array<int, 4> component{}; // indices into the components
    int ss = 0, se = 0, ah = 0, al = 0;
};

// The coder's working memory, kept from one file to the next by a caller
// that writes many in a row: its buffers keep their room, so a knob drag's
// files fault no fresh pages in. Without one, each scan's memory goes as soon
// as the scan is written.
class ProgressiveWorkspace {
public:
    ProgressiveWorkspace();
    ~ProgressiveWorkspace();
    struct Slots;
    std::unique_ptr<Slots> scanSlots;
};

// Appends every scan (DHT markers, SOS, data) to out. mcusWide x mcusHigh is
// the grid of a scan holding more than one component. Throws PictureError
// for a coefficient no JPEG file can hold. With a drain, out is a buffer:
// whenever it holds a few hundred kilobytes, they go to the drain and out
// starts again; what is left at the end stays in it.
void writeProgressiveScans(const std::vector<ProgressiveComponent>& components, const std::vector<ProgressiveScan>& scans,
                           int mcusWide, int mcusHigh, Bytes& out, ProgressiveWorkspace* workspace = nullptr,
                           const ByteSink* drain = nullptr);

namespace progressive_testing {
// Cuts every scan into bands of this many MCUs (blocks, in a one-component
// scan); 0 goes back to the usual bands.
void setBandUnits(size_t units);
// The room kept for the scans' masks and bits, per block of the picture
// (128 unless set); a scan's piece that does not fit gets memory of its own.
void setArenaBytesPerBlock(size_t bytes);
} // namespace progressive_testing

} // namespace tavorn
