// The export window's brightness and inversion arithmetic.
#include "export/export_brightness.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tavorn {
namespace {

// The nearest integer to (100 c + 255 P) / 100 by comparing distances in
// hundredths, ties to the even neighbour; then limited.
int expectedBrightness(int c, int p) {
    const int num = 100 * c + 255 * p;
    int best = 0;
    int bestDist = 1 << 30;
    for (int k = -300; k <= 600; ++k) {
        int dist = std::abs(100 * k - num);
        if (dist < bestDist || (dist == bestDist && k % 2 == 0)) {
            best = k;
            bestDist = dist;
        }
    }
    return std::clamp(best, 0, 255);
}

TEST(Brightness, WorkedValues) {
    struct Case {
        int p, c, want;
    } cases[] = {
        {10, 0, 26},   {10, 1, 26},   {10, 2, 28},    // 25.5 -> 26, 26.5 -> 26, 27.5 -> 28
        {1, 0, 3},     {1, 100, 103}, {1, 254, 255},  // 2.55 added
        {-10, 30, 4},  {-10, 31, 6},  {-10, 20, 0},   // 4.5 -> 4, 5.5 -> 6
        {30, 0, 76},   {30, 1, 78},   {30, 200, 255}, // 76.5 -> 76, 77.5 -> 78
        {100, 0, 255}, {-100, 255, 0}, {0, 77, 77},
    };
    for (const Case& c : cases) EXPECT_EQ(BrightenChannel(c.c, c.p), c.want) << "P=" << c.p << " c=" << c.c;
}

TEST(Brightness, EveryChannelAndPercent) {
    for (int p = -100; p <= 100; ++p)
        for (int c = 0; c < 256; ++c) ASSERT_EQ(BrightenChannel(c, p), expectedBrightness(c, p)) << p << " " << c;
}

TEST(Brightness, WholePictures) {
    Bitmap b = test::randomBitmap(9, 7, 11), orig = b;
    BrightenBitmap(b, 100);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(b.pixel(x, y), (Rgb{255, 255, 255}));
    b = orig;
    BrightenBitmap(b, -100);
    EXPECT_EQ(b, Bitmap(9, 7, 24));
    b = orig;
    BrightenBitmap(b, 0);
    EXPECT_EQ(b, orig);
    b = orig;
    BrightenBitmap(b, -37);
    Rgb c = orig.pixel(4, 5);
    EXPECT_EQ(b.pixel(4, 5), (Rgb{BrightenChannel(c.r, -37), BrightenChannel(c.g, -37), BrightenChannel(c.b, -37)}));
    EXPECT_THROW(BrightenBitmap(b, 101), PictureError);
    EXPECT_THROW(BrightenBitmap(b, -101), PictureError);

    // A palette picture takes the nearest palette colour.
    Bitmap grey(4, 1, 8); // grey ramp palette
    grey.setIndex(0, 0, 10);
    BrightenBitmap(grey, 10);
    EXPECT_EQ(grey.pixel(0, 0), (Rgb{36, 36, 36})); // 10 + 25.5 -> 36 (even), in the ramp
}

TEST(ExportInvert, MirrorsAbout254) {
    EXPECT_EQ(ExportInvertChannel(0), 253);
    EXPECT_EQ(ExportInvertChannel(1), 253);
    EXPECT_EQ(ExportInvertChannel(100), 154);
    EXPECT_EQ(ExportInvertChannel(253), 1);
    EXPECT_EQ(ExportInvertChannel(254), 0);
    EXPECT_EQ(ExportInvertChannel(255), 0);
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(ExportInvertChannel(ExportInvertChannel(c)), std::clamp(c, 1, 253)) << c;

    Bitmap b = test::randomBitmap(5, 4, 2), orig = b;
    ExportInvert(b);
    Rgb o = orig.pixel(3, 2);
    EXPECT_EQ(b.pixel(3, 2), (Rgb{ExportInvertChannel(o.r), ExportInvertChannel(o.g), ExportInvertChannel(o.b)}));
}

// The working picture is always the pristine one brightened, then inverted
// while the mark is set: the same as the two passes one after the other, and
// taking the inversion back gives the brightened picture exactly.
TEST(ExportAdjusted, BrightenThenInvertFromThePristinePicture) {
    Bitmap rgb = test::randomBitmap(13, 5, 7);
    rgb.setPixel(0, 0, {0, 255, 254}); // the ends of the channel range
    Bitmap pal8 = rgb.convertedTo(8);
    Bitmap pal4 = rgb.convertedTo(4);
    Bitmap rgb32 = rgb.convertedTo(32);
    Bitmap rgb16 = rgb.convertedTo(16);
    for (const Bitmap* src : {&rgb, &rgb32, &pal8, &pal4, &rgb16})
        for (int p : {0, 10, -10, 30, 100, -100})
            for (bool invert : {false, true}) {
                SCOPED_TRACE(std::to_string(src->bpp()) + " bpp, P=" + std::to_string(p) + (invert ? " inverted" : ""));
                Bitmap want = *src;
                BrightenBitmap(want, p);
                if (invert) ExportInvert(want);
                const Bitmap got = ExportAdjusted(*src, p, invert);
                EXPECT_EQ(got.bpp(), src->bpp());
                EXPECT_EQ(test::firstDifference(got, want), "");
            }
    // Black inverted is 253, white is 0, and unchecking gives back 0 and 255, not 1 and 253.
    const Bitmap inv = ExportAdjusted(rgb, 0, true);
    EXPECT_EQ(inv.pixel(0, 0), (Rgb{253, 0, 0}));
    EXPECT_EQ(ExportAdjusted(rgb, 0, false), rgb);
    EXPECT_THROW(ExportAdjusted(rgb, 101, false), PictureError);
}

// Every channel value at every percentage, with and without the inversion.
TEST(ExportAdjusted, EveryChannelAndPercent) {
    Bitmap all(256, 1, 24), all32(256, 1, 32);
    for (int c = 0; c < 256; ++c) {
        all.setPixel(c, 0, {uint8_t(c), uint8_t(255 - c), uint8_t(c ^ 0x55)});
        all32.setPixel(c, 0, {uint8_t(c), uint8_t(255 - c), uint8_t(c ^ 0x55)});
    }
    for (int p = -100; p <= 100; ++p)
        for (bool invert : {false, true})
            for (const Bitmap* src : {&all, &all32}) {
                const Bitmap got = ExportAdjusted(*src, p, invert);
                for (int c = 0; c < 256; ++c) {
                    const Rgb in = src->pixel(c, 0);
                    auto f = [&](uint8_t v) {
                        const uint8_t b = BrightenChannel(v, p);
                        return invert ? ExportInvertChannel(b) : b;
                    };
                    ASSERT_EQ(got.pixel(c, 0), (Rgb{f(in.r), f(in.g), f(in.b)}))
                        << "P=" << p << " c=" << c << " bpp=" << src->bpp() << (invert ? " inverted" : "");
                }
            }
}

// A palette picture's pixels take the nearest palette colour of their new
// colour, and indices past a short table count as black.
TEST(ExportAdjusted, PalettePixelsTakeTheNearestEntry) {
    Bitmap b(3, 1, 8);
    b.palette() = {{0, 0, 0}, {100, 100, 100}, {130, 130, 130}, {255, 255, 255}};
    b.setIndex(0, 0, 1);
    b.setIndex(1, 0, 9); // past the table: black
    b.setIndex(2, 0, 3);
    const Bitmap got = ExportAdjusted(b, 10, false); // 100 -> 126 -> entry 2; black -> 26 -> entry 0
    EXPECT_EQ(got.index(0, 0), 2);
    EXPECT_EQ(got.index(1, 0), 0);
    EXPECT_EQ(got.index(2, 0), 3);
}

} // namespace
} // namespace tavorn
