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

} // namespace
} // namespace tavorn
