// The export's Bitmap depths: the depth chosen, the file's headers and tables,
// and what independent readers make of each depth.
#include "export/bmp_depth.h"
#include "picture/bmp_pcx_testing.h"
#include "picture/palette.h"
#include "picture/picture.h"

#include <gtest/gtest.h>

using namespace tavorn;
using namespace tavorn::test;

namespace {

// Reads a little-endian value, low byte first. Each byte is widened to uint32_t before its shift,
// because a byte of 0x80 or more shifted left by 24 would not fit a signed int. The index isn't
// checked, so i + 3 must lie inside the file.
uint32_t at32(const Bytes& b, size_t i) { return uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24; }
uint16_t at16(const Bytes& b, size_t i) { return uint16_t(b[i] | b[i + 1] << 8); }

} // namespace

TEST(BmpDepth, HeadersOfEveryDepth) {
    Bitmap photo = gradientBitmap(40, 30);
    struct Row { BmpDepth depth; int bitCount; uint32_t compression; size_t tableEntries; };
    const Row rows[] = {
        {BmpDepth::Bpp1, 1, 0, 2},   {BmpDepth::Bpp4, 4, 0, 16},  {BmpDepth::Bpp8, 8, 0, 256},
        {BmpDepth::Bpp15, 16, 0, 0}, {BmpDepth::Bpp16, 16, 3, 0}, {BmpDepth::Bpp24, 24, 0, 0},
        {BmpDepth::Bpp32, 32, 0, 0}, {BmpDepth::Automatic, 32, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.bitCount);
        // The 32 is the current depth that Automatic falls back on, which is why the last row
        // expects the same header as Bpp32.
        Bytes file = encodeBmp(convertForBmp(photo, r.depth, 32));
        EXPECT_EQ(at32(file, 14), 40u);
        EXPECT_EQ(at16(file, 28), r.bitCount);
        EXPECT_EQ(at32(file, 30), r.compression);
        // Pixel data starts after the 14-byte file header, the 40-byte info header and whatever
        // follows them: three 4-byte masks give 66, and tables of 2, 16 and 256 four-byte entries
        // give 62, 118 and 1078.
        size_t extra = r.compression == 3 ? 12 : r.tableEntries * 4;
        EXPECT_EQ(at32(file, 10), 54 + extra);
        if (r.compression == 3) {
            EXPECT_EQ(at32(file, 54), 0xF800u);
            EXPECT_EQ(at32(file, 58), 0x07E0u);
            EXPECT_EQ(at32(file, 62), 0x001Fu);
        }
        if (r.tableEntries) {
            const std::vector<Rgb>& expected = r.tableEntries == 2    ? std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}}
                                               : r.tableEntries == 16 ? systemPalette16()
                                                                      : halftonePalette256();
            for (size_t i = 0; i < r.tableEntries; ++i) {
                // Table entries are stored blue, green, red and a fourth byte, so red is read from
                // offset 2: entry 1 has blue at 58, green at 59 and red at 60.
                Rgb c{file[54 + 4 * i + 2], file[54 + 4 * i + 1], file[54 + 4 * i]};
                ASSERT_EQ(c, expected[i]) << "entry " << i;
            }
        }
    }
}

TEST(BmpDepth, BitsAndConversion) {
    EXPECT_EQ(bmpDepthBits(BmpDepth::Automatic, 24), 24);
    EXPECT_EQ(bmpDepthBits(BmpDepth::Automatic, 16), 16);
    EXPECT_EQ(bmpDepthBits(BmpDepth::Automatic, 32), 32);
    // A current depth of 0 or 12 can't be kept, so Automatic falls back to 32.
    EXPECT_EQ(bmpDepthBits(BmpDepth::Automatic, 0), 32);
    EXPECT_EQ(bmpDepthBits(BmpDepth::Automatic, 12), 32);
    const std::pair<BmpDepth, int> fixed[] = {{BmpDepth::Bpp1, 1},   {BmpDepth::Bpp4, 4},   {BmpDepth::Bpp8, 8},
                                              {BmpDepth::Bpp15, 15}, {BmpDepth::Bpp16, 16}, {BmpDepth::Bpp24, 24},
                                              {BmpDepth::Bpp32, 32}};
    for (auto [d, bits] : fixed) {
        // A fixed depth ignores the current one, here 16.
        EXPECT_EQ(bmpDepthBits(d, 16), bits);
        // Bpp15 stays 15 in the bitmap, although its file header says 16.
        EXPECT_EQ(convertForBmp(gradientBitmap(9, 4), d, 16).bpp(), bits);
    }
    // Already at the depth: left as it is, its own palette kept.
    Bitmap own = fromRows(2, 1, 8, {{1, 2, 3}, {4, 5, 6}}, {{1, 0}});
    EXPECT_TRUE(convertForBmp(own, BmpDepth::Bpp8, 32) == own);
    EXPECT_EQ(convertForBmp(own, BmpDepth::Automatic, 8).palette(), own.palette());
}

TEST(BmpDepth, IndependentReadersAgreeAtEveryDepth) {
    if (!haveProgram("convert") || !haveProgram("bmptopnm")) GTEST_SKIP() << "ImageMagick or netpbm missing";
    TempDir dir;
    // A width of 37 makes rows need padding to four bytes at every depth but 32: 5 bytes become 8
    // at 1 bit, and 111 become 112 at 24 bits.
    Bitmap photo = gradientBitmap(37, 23);
    for (BmpDepth d : {BmpDepth::Bpp1, BmpDepth::Bpp4, BmpDepth::Bpp8, BmpDepth::Bpp15, BmpDepth::Bpp16,
                       BmpDepth::Bpp24, BmpDepth::Bpp32, BmpDepth::Automatic}) {
        Bitmap work = convertForBmp(photo, d, 32);
        SCOPED_TRACE(work.bpp());
        // Named by the enum value rather than the bit count, since Automatic and Bpp32 both give
        // 32 bits here.
        std::string path = dir.file("d" + std::to_string(int(d)) + ".bmp");
        writeFile(path, encodeBmp(work));
        auto magick = readWithImageMagick(path);
        ASSERT_TRUE(magick);
        // Compared with the converted picture, not the photo, so colours lost in the conversion
        // don't count as differences.
        EXPECT_EQ(firstDifference(*magick, work), "") << "ImageMagick";
        // netpbm widens 5-bit samples by a plain shift, and reads no masks after a
        // 40-byte header (it takes every 16-bit file as 5-5-5), so it checks 15 bits only.
        if (work.bpp() == 16) continue;
        auto netpbm = readWith({"bmptopnm", path});
        ASSERT_TRUE(netpbm);
        if (work.bpp() == 15) {
            // Only the top five bits are compared: a full sample of 31 is 248 after a plain shift
            // but 255 when scaled to the whole range, and both keep 31 on top.
            EXPECT_EQ(firstDifference(topBits(*netpbm, 5), topBits(work, 5)), "") << "netpbm";
        } else {
            EXPECT_EQ(firstDifference(*netpbm, work), "") << "netpbm";
        }
    }
}

