// The effects window's pixel arithmetic.
#include "effects/effects_pixels.h"
#include "effects/filtered_resize.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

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

TEST(Invert, TwiceRestores) {
    Bitmap b = test::randomBitmap(7, 5, 3), orig = b;
    InvertColors(b);
    EXPECT_EQ(b.pixel(2, 3).r, 255 - orig.pixel(2, 3).r);
    EXPECT_EQ(b.pixel(6, 4).b, 255 - orig.pixel(6, 4).b);
    InvertColors(b);
    EXPECT_EQ(b, orig);
}

TEST(Crystallize, ShrinkSizes) {
    EXPECT_EQ(CrystallizeShrinkSize(640, 480, 100), (PixelSize{640, 480}));
    EXPECT_EQ(CrystallizeShrinkSize(640, 480, 2), (PixelSize{12, 10}));
    EXPECT_EQ(CrystallizeShrinkSize(640, 480, 50), (PixelSize{320, 240}));
    EXPECT_EQ(CrystallizeShrinkSize(30, 20, 2), (PixelSize{10, 10}));
    EXPECT_EQ(CrystallizeShrinkSize(999, 999, 33), (PixelSize{329, 329})); // remainder dropped
}

TEST(Crystallize, ShrinksThenResizesToTheView) {
    Bitmap ref = test::gradientBitmap(64, 48);
    for (int f = 0; f < kResizeFilterCount; ++f) {
        Bitmap out = Crystallize(ref, 25, 80, 60, f);
        ASSERT_EQ(out.width(), 80);
        ASSERT_EQ(out.height(), 60);
        Bitmap shrunk, expected;
        FilteredResize(16, 12, f, 0.0f, ref, shrunk);
        FilteredResize(80, 60, f, 0.0f, shrunk, expected);
        EXPECT_EQ(out, expected) << f;
    }
    EXPECT_THROW(Crystallize(ref, 50, 0, 60, 0), PictureError);
}

} // namespace
} // namespace tavorn
