// The effects window's pixel arithmetic.
#include "effects/effects_pixels.h"
#include "effects/filtered_resize.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace tavorn {
namespace {

Bitmap solid(int w, int h, Rgb c) {
    Bitmap b(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, c);
    return b;
}

TEST(ColorChannels, OffsetsSaturate) {
    struct Case {
        Rgb in;
        int r, g, b;
        Rgb out;
    } cases[] = {
        {{10, 200, 30}, 100, 100, -50, {110, 255, 0}},
        {{0, 128, 255}, 255, 0, 0, {255, 128, 255}},
        {{255, 128, 1}, -255, 0, 0, {0, 128, 1}},
        {{17, 34, 51}, 0, 0, 0, {17, 34, 51}},
        {{100, 100, 100}, -40, -40, -40, {60, 60, 60}},
    };
    for (const Case& c : cases) {
        Bitmap ref = solid(3, 2, c.in), work = solid(3, 2, {9, 9, 9});
        ApplyColorChannels(ref, work, c.r, c.g, c.b);
        EXPECT_EQ(work, solid(3, 2, c.out));
    }
}

TEST(ColorChannels, AbsoluteAndOutsideReadsBlack) {
    Bitmap ref = test::randomBitmap(4, 3, 5);
    // After an enlargement the work picture is larger: the rest is the offsets on black.
    Bitmap work(8, 6, 24);
    InvertColors(work); // whatever it held goes
    ApplyColorChannels(ref, work, 20, -10, 255);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            Rgb want{20, 0, 255};
            if (x < 4 && y < 3) {
                Rgb c = ref.pixel(x, y);
                want = {uint8_t(std::min(c.r + 20, 255)), uint8_t(std::max(c.g - 10, 0)), 255};
            }
            ASSERT_EQ(work.pixel(x, y), want) << x << "," << y;
        }
    // Offsets 0 reproduce the reference: recomputation discards earlier effects.
    Bitmap same = ref;
    InvertColors(same);
    ApplyColorChannels(ref, same, 0, 0, 0);
    EXPECT_EQ(same, ref);
}

TEST(ColorChannels, PaletteReferenceIsReadAsColours) {
    Bitmap ref = test::gradientBitmap(6, 4).convertedTo(8);
    Bitmap work(6, 4, 24);
    ApplyColorChannels(ref, work, 0, 0, 0);
    EXPECT_EQ(work, ref.toRgb24());
}

TEST(Invert, TwiceGivesThePictureBackAtEveryDepth) {
    const Bitmap photo = test::gradientBitmap(23, 9);
    for (int bpp : {1, 4, 8, 15, 16, 24, 32}) {
        SCOPED_TRACE(std::to_string(bpp) + " bpp");
        const Bitmap orig = photo.convertedTo(bpp);
        Bitmap b = orig;
        InvertColors(b);
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                const Rgb o = orig.pixel(x, y), c = b.pixel(x, y);
                ASSERT_EQ(c, (Rgb{uint8_t(255 - o.r), uint8_t(255 - o.g), uint8_t(255 - o.b)})) << x << "," << y;
            }
        InvertColors(b);
        EXPECT_EQ(test::firstDifference(b, orig), "");
    }
}

TEST(Crystallize, ShrinkSizes) {
    EXPECT_EQ(CrystallizeShrinkSize(640, 480, 100), (PixelSize{640, 480}));
    EXPECT_EQ(CrystallizeShrinkSize(640, 480, 2), (PixelSize{12, 10}));
    EXPECT_EQ(CrystallizeShrinkSize(640, 480, 50), (PixelSize{320, 240}));
    EXPECT_EQ(CrystallizeShrinkSize(30, 20, 2), (PixelSize{10, 10}));
    EXPECT_EQ(CrystallizeShrinkSize(999, 999, 33), (PixelSize{329, 329})); // remainder dropped
}

TEST(Crystallize, BlocksOfTheShrunkPictureFillTheView) {
    // 10 % of 200 x 160 is 20 x 16: with the box filter the view of the same
    // size is made of those 320 blocks of one colour, some 10 pixels a side.
    const Bitmap ref = test::randomBitmap(200, 160, 4);
    const Bitmap out = Crystallize(ref, 10, 200, 160, FilterBox);
    ASSERT_EQ(out.width(), 200);
    ASSERT_EQ(out.height(), 160);
    ASSERT_EQ(out.bpp(), 24);
    std::set<uint32_t> colours;
    for (int y = 0; y < 160; ++y) {
        int changes = 0;
        for (int x = 0; x < 200; ++x) {
            colours.insert(toColorValue(out.pixel(x, y)));
            if (x > 0 && out.pixel(x, y) != out.pixel(x - 1, y)) ++changes;
        }
        ASSERT_LE(changes, 19) << "row " << y; // one change per block edge
    }
    EXPECT_LE(colours.size(), 320u);
    EXPECT_GT(colours.size(), 160u); // random blocks differ from each other

    // Any view size and filter: a plain colour stays that colour, and 100 % at
    // the picture's own size with the box filter is the picture itself.
    for (int f = 0; f < kResizeFilterCount; ++f)
        EXPECT_EQ(Crystallize(solid(64, 48, {30, 140, 220}), 25, 80, 60, f), solid(80, 60, {30, 140, 220})) << f;
    EXPECT_EQ(Crystallize(ref, 100, 200, 160, FilterBox), ref);
    EXPECT_THROW(Crystallize(ref, 50, 0, 60, 0), PictureError);
}

} // namespace
} // namespace tavorn
