// The export's working picture of a PNG original is made without writing and
// reading a PNG; it must be what that round trip would give.
#include "export/export_encode.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace tavorn;
using namespace tavorn::test;

namespace {

// A picture of the given depth; palettes short of 2^bpp entries when asked,
// so some pixels point past the table.
Bitmap sample(int bpp, size_t paletteSize, uint32_t seed) {
    Bitmap b = randomBitmap(37, 11, seed).convertedTo(bpp);
    if (bpp <= 8) {
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) b.setIndex(x, y, int((uint32_t(x * 7 + y * 13) + seed) % (1u << bpp)));
        b.palette().resize(paletteSize);
    }
    return b;
}

} // namespace

TEST(ExportWorkingBitmap, PngOriginalIsWhatAPngRoundTripGives) {
    struct Case {
        int bpp;
        size_t paletteSize;
        std::optional<Rgb> own, chosen;
    };
    const Rgb grey{128, 128, 128}, odd{1, 2, 3};
    const std::vector<Case> cases = {
        {1, 2, {}, {}},       {1, 1, {}, {}},        {4, 16, {}, {}},       {4, 5, grey, {}},
        {8, 256, {}, grey},   {8, 40, odd, {}},      {8, 256, {}, odd},     {15, 0, {}, {}},
        {16, 0, odd, {}},     {24, 0, {}, grey},     {24, 0, odd, grey},    {32, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bpp) + " bpp, " + std::to_string(c.paletteSize) + " entries");
        Bitmap src = sample(c.bpp, c.paletteSize, uint32_t(c.bpp * 31 + c.paletteSize));
        src.transparent = c.own;
        Picture png = Picture::fromBitmap(src, PictureKind::Png);
        png.pngOptions.transparent = c.chosen;
        const Bitmap expected = decodePng(encodePng(src, png.pngOptions)).bitmap;
        const Bitmap work = exportWorkingBitmap(png);
        EXPECT_EQ(work.bpp(), expected.bpp());
        EXPECT_EQ(work.palette(), expected.palette());
        EXPECT_EQ(work.transparent, expected.transparent);
        EXPECT_EQ(firstDifference(work, expected), "");
    }
}

TEST(ExportWorkingBitmap, OtherKindsGiveTheirBitmapAndEmptyIsRefused) {
    Bitmap src = randomBitmap(9, 4, 5).convertedTo(8);
    EXPECT_TRUE(exportWorkingBitmap(Picture::fromBitmap(src, PictureKind::Pcx)) == src);
    EXPECT_THROW(exportWorkingBitmap(Picture()), PictureError);
}
