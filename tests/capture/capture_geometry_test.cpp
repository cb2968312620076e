// The capture's arithmetic: selections, the read-out, the crop and its limits.
#include "capture/capture_geometry.h"

#include <gtest/gtest.h>

namespace tavorn {
namespace {

// The read-out keeps the drag's signs and full length, while the crop is put in order, given at
// least 2 pixels each way and then held to the snapshot. From (1270, 1000) to (1400, 1100) the
// text says 130 X 100, but 1280 - 1270 = 10 columns and 1024 - 1000 = 24 rows are left. At the
// last column even the minimum shrinks to 1.
TEST(CaptureGeometry, DragsGiveTheirReadOutAndCrop) {
    struct Case {
        CapturePoint start, end;
        const char* text;
        CaptureRect crop; // on a 1280 x 1024 snapshot
    } cases[] = {
        {{100, 100}, {300, 250}, "200 X 150", {100, 100, 200, 150}},
        {{300, 250}, {100, 100}, "-200 X -150", {100, 100, 200, 150}},
        {{50, 60}, {50, 60}, "0 X 0", {50, 60, 2, 2}},        // a click
        {{10, 10}, {110, 10}, "100 X 0", {10, 10, 100, 2}},   // purely horizontal
        {{10, 10}, {10, 40}, "0 X 30", {10, 10, 2, 30}},      // purely vertical
        {{140, 75}, {100, 100}, "-40 X 25", {100, 75, 40, 25}},
        {{100, 200}, {300, 50}, "200 X -150", {100, 50, 200, 150}},
        // Corners off the snapshot (another monitor) are held to it.
        {{1270, 1000}, {1400, 1100}, "130 X 100", {1270, 1000, 10, 24}},
        {{-50, -20}, {10, 10}, "60 X 30", {0, 0, 10, 10}},
        {{1300, 5}, {1350, 5}, "50 X 0", {1279, 5, 1, 2}},
        {{1279, 1023}, {1279, 1023}, "0 X 0", {1279, 1023, 1, 1}},
    };
    for (const Case& c : cases) {
        const CaptureRect s = selectionOf(c.start, c.end);
        EXPECT_EQ(readOutText(s), c.text);
        EXPECT_EQ(cropRect(c.start, c.end, 1280, 1024), c.crop) << c.text;
    }
}

TEST(CaptureGeometry, ReadOutSitsBesideTheLinesTheSelectionGrowsTo) {
    // Four different values, so that a mix-up of lines shows in the result. The axes are decided
    // separately: a positive width gives dLeft + 2, otherwise eLeft - 2; a positive height gives
    // bTop + 2, otherwise tTop - 2. So 5 by -5 lands at (102, 246).
    const int eLeft = 300, tTop = 248, dLeft = 100, bTop = 98;
    struct Case {
        int width, height;
        CapturePoint at;
    } cases[] = {
        {200, 150, {dLeft + 2, bTop + 2}},
        {-200, -150, {eLeft - 2, tTop - 2}},
        {0, 0, {eLeft - 2, tTop - 2}},     // zero counts as not growing
        {5, -5, {dLeft + 2, tTop - 2}},
        {-5, 5, {eLeft - 2, bTop + 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readOutPosition({0, 0, c.width, c.height}, eLeft, tTop, dLeft, bTop), c.at)
            << c.width << " X " << c.height;
}

// The two directions differ: the vertical line starts at the point's own column, the horizontal
// one ends just above its row.
TEST(CaptureGeometry, LinesCoverTwoPixelsBesideThePoint) {
    EXPECT_EQ(verticalLineLeft(100), 100);  // columns 100 and 101
    EXPECT_EQ(horizontalLineTop(100), 98);  // rows 98 and 99
}

TEST(CaptureGeometry, BitmapDepthFollowsTheScreen) {
    // Depths up to 24 are written with 24 bits, deeper ones with 32, so a 30-bit screen gets 32.
    for (auto [depth, bits] : {std::pair{16, 24}, {24, 24}, {30, 32}, {32, 32}}) EXPECT_EQ(captureBmpBits(depth), bits);
}

} // namespace
} // namespace tavorn
