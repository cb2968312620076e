// The popularity reduction to 256 colours: the table's order, exact keeping of
// few colours, the nearest entry for every full colour.
#include "picture/codecs.h"
#include "picture/colour_reduction.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

using namespace tavorn;
using namespace tavorn::test;

TEST(GifReduction, TableIsByFrequencyThenFirstAppearanceThenGrey) {
    // Counts: A 2, B 3, C 3, D 1. B appears before C.
    Bitmap b(9, 1, 24);
    const Rgb A{10, 0, 0}, B{0, 20, 0}, C{0, 0, 30}, D{40, 40, 40};
    const Rgb row[9] = {A, B, C, D, C, B, A, C, B};
    for (int x = 0; x < 9; ++x) b.setPixel(x, 0, row[x]);
    Bitmap r = reduceToPalette256(b);
    ASSERT_EQ(r.bpp(), 8);
    ASSERT_EQ(r.palette().size(), 256u);
    EXPECT_EQ(r.palette()[0], B);
    EXPECT_EQ(r.palette()[1], C);
    EXPECT_EQ(r.palette()[2], A);
    EXPECT_EQ(r.palette()[3], D);
    for (size_t i = 4; i < 256; ++i) EXPECT_EQ(r.palette()[i], (Rgb{128, 128, 128}));
    EXPECT_EQ(firstDifference(r, b), "");
}

TEST(GifReduction, AtMost256ColoursAreKeptExactlyAtAnyDepth) {
    for (int n : {1, 2, 200, 256}) {
        Bitmap src = fewColours(40, 30, n, uint32_t(n));
        for (int bpp : {24, 32}) {
            SCOPED_TRACE(std::to_string(n) + " colours, bpp " + std::to_string(bpp));
            Bitmap pic = src.convertedTo(bpp);
            EXPECT_EQ(firstDifference(reduceToPalette256(pic), pic), "");
            EXPECT_EQ(firstDifference(decodeGif(encodeGif(pic, Rgb{255, 255, 0})).bitmap, pic), "");
        }
    }
}

TEST(GifReduction, ManyColoursGetTheNearestOfTheTableForTheirFullColour) {
    // 300 colours: still counted at full precision, 44 lose their entry.
    // 5000 random colours: bits are dropped before counting.
    for (int n : {300, 2049, 2050, 5000}) {
        SCOPED_TRACE(n);
        Bitmap src = fewColours(100, 60, n, uint32_t(n));
        Bitmap r = reduceToPalette256(src);
        ASSERT_EQ(r.bpp(), 8);
        ASSERT_EQ(r.palette().size(), 256u);
        std::map<uint32_t, int> bestFor;
        for (int y = 0; y < src.height(); ++y)
            for (int x = 0; x < src.width(); ++x) {
                Rgb c = src.pixel(x, y);
                int best = 0, bestD = 1 << 30;
                for (int i = 0; i < 256; ++i) {
                    Rgb p = r.palette()[size_t(i)];
                    int d = (p.r - c.r) * (p.r - c.r) + (p.g - c.g) * (p.g - c.g) + (p.b - c.b) * (p.b - c.b);
                    if (d < bestD) {
                        bestD = d;
                        best = i;
                    }
                }
                ASSERT_EQ(r.index(x, y), best) << x << "," << y;
            }
        if (n <= 2049) {
            // Full precision: the table holds real colours of the picture.
            std::set<uint32_t> colours;
            for (int y = 0; y < src.height(); ++y)
                for (int x = 0; x < src.width(); ++x) colours.insert(toColorValue(src.pixel(x, y)));
            for (const Rgb& p : r.palette()) EXPECT_TRUE(colours.count(toColorValue(p))) << int(p.r);
        }
    }
}

TEST(GifReduction, PhotoLikePictureStaysClose) {
    Bitmap src = gradientBitmap(256, 200);
    Bitmap r = reduceToPalette256(src);
    double sum = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 256; ++x) {
            Rgb a = src.pixel(x, y), b = r.pixel(x, y);
            sum += std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
        }
    // An even gradient is the popularity method's worst case; this guards against gross faults.
    EXPECT_LT(sum / (3.0 * 256 * 200), 14.0);
}

