// The system palettes, the nearest-colour mapping of whole pictures and the
// length of a written table.
#include "picture/palette.h"
#include "picture/bmp_pcx_testing.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace tavorn;
using namespace tavorn::test;

TEST(Palette, ColoursOfTheTablesSurviveExactly) {
    // A picture made only of the table's colours maps onto them without loss.
    for (int bits : {1, 4, 8}) {
        const std::vector<Rgb> table = bits == 1 ? std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}}
                                       : bits == 4 ? systemPalette16()
                                                   : halftonePalette256();
        Bitmap src(int(table.size()), 2, 24);
        for (int x = 0; x < src.width(); ++x) src.setPixel(x, 1, table[size_t(x)]);
        Bitmap out = src.convertedTo(bits);
        EXPECT_EQ(out.palette(), table);
        EXPECT_EQ(firstDifference(out, src), "") << bits;
    }
    // 15 and 16 bits keep the top bits of each channel.
    Bitmap src(1, 1, 24);
    src.setPixel(0, 0, {0xFF, 0x84, 0x08});
    EXPECT_EQ(src.convertedTo(15).pixel(0, 0), (Rgb{0xFF, 0x84, 0x08}));
    EXPECT_EQ(src.convertedTo(16).pixel(0, 0), (Rgb{0xFF, 0x86, 0x08}));
}

TEST(Palette, MappingIsTheNearestTableColour) {
    // The fast mapper must agree with a plain search, ties going to the first entry.
    Bitmap photo = randomBitmap(200, 100, 7);
    std::vector<Rgb> custom = {{10, 10, 10}, {10, 10, 10}, {200, 30, 90}, {0, 255, 0}, {128, 128, 128}};
    struct Case { int bits; const std::vector<Rgb>* pal; };
    const Case cases[] = {{1, nullptr}, {4, nullptr}, {8, nullptr}, {8, &custom}, {4, &custom}};
    for (const Case& c : cases) {
        Bitmap out = photo.convertedTo(c.bits, c.pal);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x)
                ASSERT_EQ(out.index(x, y), out.nearestIndex(photo.pixel(x, y))) << c.bits << " at " << x << "," << y;
    }
    EXPECT_EQ(halftonePalette256().size(), 256u);
    EXPECT_EQ(halftonePalette256()[10], (Rgb{0, 0, 0}));
    EXPECT_EQ(halftonePalette256()[255], (Rgb{255, 255, 255}));
}


TEST(Palette, RepeatedColoursGetTheSameAnswerAsAPlainSearch) {
    // Colours met again far apart come from the per-colour memory; a table of
    // close entries (and a repeated one) makes many cells compete.
    std::mt19937 rng(3);
    std::vector<Rgb> table;
    for (int i = 0; i < 255; ++i)
        table.push_back({uint8_t(100 + rng() % 40), uint8_t(100 + rng() % 40), uint8_t(rng())});
    table.push_back(table[7]);
    std::vector<Rgb> colours;
    for (int i = 0; i < 500; ++i) colours.push_back({uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
    NearestColour nearest(table);
    for (int round = 0; round < 3; ++round)
        for (const Rgb& c : colours)
            ASSERT_EQ(nearest.map(c.r, c.g, c.b), nearestPaletteIndex(table, c)) << int(c.r) << "," << int(c.g);
}

TEST(Palette, LengthOfTheWrittenTable) {
    struct Case { int bpp; size_t tableSize; int highest; size_t length; };
    const Case cases[] = {
        {8, 3, 2, 3},     // the table covers every index
        {8, 3, 9, 10},    // lengthened up to the highest index
        {4, 16, 15, 16},  // full
        {4, 20, 3, 16},   // never past 2^bpp
        {1, 0, 1, 2},     // no table at all
        {8, 256, 0, 256}, // entries beyond the highest index stay
    };
    for (const Case& c : cases) {
        Bitmap b(4, 3, c.bpp);
        b.palette().assign(c.tableSize, Rgb{1, 2, 3});
        b.setIndex(3, 2, c.highest);
        EXPECT_EQ(highestIndex(b), c.highest);
        EXPECT_EQ(paletteLengthInUse(b), c.length) << c.bpp << " bpp, table " << c.tableSize << ", index " << c.highest;
    }
    EXPECT_EQ(highestIndex(Bitmap(2, 2, 24)), 0);
}
