// The reduced picture a window shows of a large work picture.
#include "effects/fit_preview.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace tavorn {
namespace {

TEST(FitInside, KeepsAspectAndNeverEnlarges) {
    struct Case {
        int w, h, bw, bh;
        FitSize want;
    } cases[] = {
        {100, 50, 200, 200, {100, 50}},    // fits: unchanged
        {400, 200, 100, 100, {100, 50}},   // width is the tighter side
        {200, 400, 100, 100, {50, 100}},   // height is
        {3840, 2160, 600, 338, {600, 337}},
        {3840, 2160, 601, 338, {600, 338}},
        {1000, 1, 10, 10, {10, 1}},        // never below one pixel
        {1, 1000, 10, 10, {1, 10}},
        {0, 5, 10, 10, {0, 0}},
        {5, 5, 0, 10, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitInside(c.w, c.h, c.bw, c.bh), c.want) << c.w << "x" << c.h << " in " << c.bw << "x" << c.bh;
}

TEST(FitPreview, SmallReductionsAverageEveryCoveredPixel) {
    // 8 x 4 reduced to 2 x 1: each output pixel is the mean of a 4 x 4 block.
    Bitmap src(8, 4, 24);
    int sum[2][3] = {};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            const Rgb c{uint8_t(x * 30 + y), uint8_t(255 - x * y * 7), uint8_t((x + y) % 2 ? 255 : 0)};
            src.setPixel(x, y, c);
            sum[x / 4][0] += c.r, sum[x / 4][1] += c.g, sum[x / 4][2] += c.b;
        }
    const Bitmap out = FitPreview(src, 2, 2);
    ASSERT_EQ(out.width(), 2);
    ASSERT_EQ(out.height(), 1);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(out.pixel(i, 0), (Rgb{uint8_t((sum[i][0] + 8) / 16), uint8_t((sum[i][1] + 8) / 16),
                                        uint8_t((sum[i][2] + 8) / 16)}))
            << i;
}

// Every window reduces through the one reducer: each output pixel is the mean
// of every source pixel it covers, however large the reduction.
TEST(FitPreview, LargeReductionsAverageEveryCoveredPixel) {
    const Bitmap src = test::randomBitmap(120, 90, 7);
    const Bitmap out = FitPreview(src, 12, 12);
    ASSERT_EQ(out.width(), 12);
    ASSERT_EQ(out.height(), 9);
    for (int oy = 0; oy < 9; ++oy)
        for (int ox = 0; ox < 12; ++ox) {
            int sum[3] = {};
            for (int y = oy * 10; y < oy * 10 + 10; ++y)
                for (int x = ox * 10; x < ox * 10 + 10; ++x) {
                    const Rgb c = src.pixel(x, y);
                    sum[0] += c.r, sum[1] += c.g, sum[2] += c.b;
                }
            EXPECT_EQ(out.pixel(ox, oy), (Rgb{uint8_t((sum[0] + 50) / 100), uint8_t((sum[1] + 50) / 100),
                                              uint8_t((sum[2] + 50) / 100)}))
                << ox << "," << oy;
        }
}

TEST(FitPreview, LargeReductionsStayCloseToTheAreaMean) {
    // A fine checkerboard reduced 50 times must come out grey, not black or white
    // as a nearest-pixel pick would give.
    Bitmap src(500, 300, 24);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 500; ++x) src.setPixel(x, y, (x + y) % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0});
    const Bitmap out = FitPreview(src, 10, 10);
    ASSERT_EQ(out.width(), 10);
    ASSERT_EQ(out.height(), 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_NEAR(out.pixel(x, y).g, 128, 1) << x << "," << y;
}

TEST(FitPreview, FittingOrPalettePicturesComeBackAsTheirColours) {
    const Bitmap small = test::gradientBitmap(20, 10);
    EXPECT_EQ(FitPreview(small, 20, 10), small);
    const Bitmap pal = small.convertedTo(8);
    EXPECT_EQ(FitPreview(pal, 100, 100), pal.toRgb24());
    EXPECT_EQ(FitPreview(pal, 10, 10), FitPreview(pal.toRgb24(), 10, 10));
    EXPECT_TRUE(FitPreview(Bitmap(), 10, 10).empty());
}

} // namespace
} // namespace tavorn
