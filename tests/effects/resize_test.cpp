// The filtered resize against the plain reference, byte for byte, and the worked
// examples of its arithmetic.
#include "effects/filtered_resize.h"
#include "effects/resize_plan.h"
#include "effects/resize_reference.h"
#include "picture/parallel_for.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>

namespace tavorn {
namespace {

using test::randomBitmap;

// A picture whose rows all hold the given grey values.
Bitmap greyRows(const std::vector<int>& values, int height) {
    Bitmap b(int(values.size()), height, 24);
    for (int y = 0; y < height; ++y)
        for (size_t x = 0; x < values.size(); ++x) {
            auto v = uint8_t(values[x]);
            b.setPixel(int(x), y, {v, v, v});
        }
    return b;
}

std::vector<int> redRow(const Bitmap& b, int y) {
    std::vector<int> out;
    for (int x = 0; x < b.width(); ++x) out.push_back(b.pixel(x, y).r);
    return out;
}

// Every kernel the machine can run: scalar always, AVX2 where present.
std::vector<ResizeOptions> paths() {
    std::vector<ResizeOptions> p{{true, 1}, {true, 2}};
    if (ResizeUsesAvx2()) {
        p.push_back({false, 1});
        p.push_back({false, 2});
        p.push_back({false, 3});
    }
    return p;
}

std::string describe(const ResizeOptions& o) {
    return std::string(o.scalarOnly ? "scalar" : "avx2") + " threads=" + std::to_string(o.threads);
}

Bitmap resized(const Bitmap& src, int w, int h, int filter, const ResizeOptions& o = {}) {
    Bitmap out;
    FilteredResize(w, h, filter, 0.0f, src, out, o);
    return out;
}

TEST(ResizeExamples, EqualSizeSoftensOnlyBellSplineMitchell) {
    const Bitmap src = greyRows({0, 0, 255, 0, 0}, 2);
    struct Case {
        int filter;
        std::vector<int> row;
    } cases[] = {
        {FilterBox, {0, 0, 255, 0, 0}},      {FilterTriangle, {0, 0, 255, 0, 0}},
        {FilterHermite, {0, 0, 255, 0, 0}},  {FilterLanczos3, {0, 0, 255, 0, 0}},
        {FilterBell, {0, 31, 191, 31, 0}},   {FilterSpline, {0, 42, 169, 42, 0}},
        {FilterMitchell, {0, 13, 227, 13, 0}},
    };
    for (const auto& o : paths())
        for (const Case& c : cases) {
            Bitmap out = resized(src, 5, 2, c.filter, o);
            SCOPED_TRACE(ResizeFilterNames()[size_t(c.filter)] + std::string(" ") + describe(o));
            EXPECT_EQ(redRow(out, 0), c.row);
            EXPECT_EQ(redRow(out, 1), c.row);
        }
}

TEST(ResizeExamples, EqualSizeWeights) {
    struct Case {
        int filter;
        std::vector<int32_t> weights;
    } cases[] = {{FilterBell, {32, 192, 32}}, {FilterSpline, {43, 171, 43}}, {FilterMitchell, {14, 228, 14}}};
    for (const Case& c : cases) {
        auto plan = resize_detail::buildAxisPlan(9, 9, c.filter, ResizeFilterSupport(c.filter));
        std::vector<int32_t> w(plan.weightsOf(4), plan.weightsOf(4) + plan.taps(4));
        EXPECT_EQ(w, c.weights) << c.filter;
    }
}

TEST(ResizeExamples, WorkedRows) {
    struct Case {
        const char* what;
        std::vector<int> in;
        int width, filter;
        std::vector<int> out;
    } cases[] = {
        {"truncation", {0, 255}, 3, FilterTriangle, {0, 127, 255}},
        {"box reduction", {0, 100, 200}, 2, FilterBox, {50, 150}},
        {"box enlargement", {0, 100, 200, 255}, 8, FilterBox, {0, 0, 100, 100, 200, 200, 255, 255}},
        {"1 wide, box", {77}, 6, FilterBox, {77, 77, 77, 77, 77, 77}},
        {"1 wide, triangle", {77}, 5, FilterTriangle, {77, 77, 77, 77, 77}},
    };
    for (const auto& o : paths())
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what + std::string(" ") + describe(o));
            Bitmap out = resized(greyRows(c.in, 3), c.width, 3, c.filter, o);
            for (int y = 0; y < 3; ++y) EXPECT_EQ(redRow(out, y), c.out);
        }
}

TEST(ResizeExamples, OnePixelTallSource) {
    const Bitmap src = greyRows({10, 200, 30, 90}, 1);
    for (int f = 0; f < kResizeFilterCount; ++f) {
        Bitmap out = resized(src, 4, 5, f);
        ASSERT_EQ(out.height(), 5);
        // Every row comes from the same single source row.
        for (int y = 1; y < 5; ++y) EXPECT_EQ(redRow(out, y), redRow(out, 0)) << f;
        EXPECT_EQ(out, test::reference::resize(src, 4, 5, f)) << f;
    }
    // The box copies it unchanged.
    EXPECT_EQ(redRow(resized(src, 4, 5, FilterBox), 4), (std::vector<int>{10, 200, 30, 90}));
}

TEST(ResizeExamples, Lanczos3RingsButStaysInRange) {
    std::vector<int> row(8, 0);
    row.resize(16, 255);
    Bitmap out = resized(greyRows(row, 2), 64, 2, FilterLanczos3);
    std::vector<int> r = redRow(out, 0);
    bool darkRing = false, brightRing = false;
    for (int x = 0; x < 64; ++x) {
        ASSERT_GE(r[size_t(x)], 0);
        ASSERT_LE(r[size_t(x)], 255);
        if (x < 28 && r[size_t(x)] > 0) darkRing = true;
        if (x > 36 && r[size_t(x)] < 255) brightRing = true;
    }
    EXPECT_TRUE(darkRing);
    EXPECT_TRUE(brightRing);
    // Where the bright side overshoots, the clamp holds it at 255 and nothing wraps.
    EXPECT_EQ(r.front(), 0);
    EXPECT_EQ(r.back(), 255);
}

// The differential check: many random pictures and sizes, every filter, every path.
TEST(ResizeDifferential, MatchesReferenceBitForBit) {
    std::mt19937 rng(20240611);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    struct Size {
        int sw, sh, dw, dh;
    };
    std::vector<Size> sizes = {
        {1, 1, 1, 1},   {1, 1, 5, 3},   {1, 7, 9, 3},   {7, 1, 3, 9},   {2, 2, 2, 2},   {3, 3, 3, 3},
        {3, 2, 2, 3},   {2, 3, 3, 2},   {3, 3, 2, 2},   {2, 2, 3, 3},   {5, 5, 1, 1},   {9, 4, 1, 7},
        {4, 9, 7, 1},   {17, 13, 17, 13}, {40, 30, 13, 11}, {13, 11, 40, 30}, {64, 48, 31, 97},
        {100, 3, 3, 100}, {3, 100, 100, 3}, {33, 35, 2, 3}, {250, 40, 7, 5}, {1, 40, 1, 3},
    };
    for (int k = 0; k < 40; ++k) sizes.push_back({pick(1, 70), pick(1, 70), pick(1, 90), pick(1, 90)});
    for (int k = 0; k < 4; ++k) sizes.push_back({pick(100, 400), pick(50, 200), pick(1, 600), pick(1, 300)});
    int n = 0;
    for (const Size& s : sizes)
        for (int f = 0; f < kResizeFilterCount; ++f) {
            Bitmap src = randomBitmap(s.sw, s.sh, uint32_t(++n));
            // Smooth pictures too: random noise hides little, but edges in smooth
            // areas exercise the rings and the clamps.
            if (n % 3 == 0) src = test::gradientBitmap(s.sw, s.sh);
            Bitmap expected = test::reference::resize(src, s.dw, s.dh, f);
            for (const auto& o : paths()) {
                Bitmap got = resized(src, s.dw, s.dh, f, o);
                ASSERT_EQ(got, expected) << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << " filter " << f
                                         << " " << describe(o);
            }
        }
}

TEST(ResizeDifferential, LargePictureUsesBandsAndKernelsAlike) {
    // Wide enough for threads and for the 32-byte vertical chunks with a tail.
    Bitmap src = test::gradientBitmap(517, 311);
    for (int f : {FilterBox, FilterLanczos3, FilterMitchell}) {
        for (auto [w, h] : {std::pair{1031, 622}, std::pair{259, 155}}) {
            Bitmap expected = test::reference::resize(src, w, h, f);
            for (const auto& o : paths()) ASSERT_EQ(resized(src, w, h, f, o), expected) << f << describe(o);
        }
    }
}

TEST(ResizeDifferential, BandThreadsThatCannotStartCostNothing) {
    // Starting a band's thread can fail (no memory, no threads left): the program
    // must not end, and the threads that did start give the same bytes.
    Bitmap src = test::gradientBitmap(517, 311);
    const Bitmap expected = resized(src, 1031, 622, FilterLanczos3, {true, 1});
    for (int started : {0, 2}) {
        parallel_testing::failThreadStartsAfter(started);
        Bitmap got = resized(src, 1031, 622, FilterLanczos3, {false, 4});
        parallel_testing::failThreadStartsAfter(-1);
        EXPECT_EQ(got, expected) << started << " threads started";
    }
}

TEST(ResizeDifferential, ExtremeReductionsStayInBounds) {
    // The support is far wider than the source's mirrored copies: every index must
    // still land inside the picture (ASan watches), and the result match.
    Bitmap src = randomBitmap(1300, 3, 7);
    for (int f = 0; f < kResizeFilterCount; ++f)
        for (auto [w, h] : {std::pair{2, 2}, std::pair{3, 1}, std::pair{1, 5}, std::pair{700, 2}}) {
            Bitmap expected = test::reference::resize(src, w, h, f);
            for (const auto& o : paths()) ASSERT_EQ(resized(src, w, h, f, o), expected) << f << " " << w << "x" << h;
        }
}

TEST(ResizeSinglePixel, AveragesUnderTheFilter) {
    // A single column from a long source is its average under the stretched
    // filter; for the box that is the plain average, however long the row.
    std::vector<int> row;
    for (int x = 0; x < 2000; ++x) row.push_back(x % 2 ? 200 : 100);
    Bitmap out = resized(greyRows(row, 2), 1, 1, FilterBox);
    EXPECT_EQ(out.pixel(0, 0).r, 150);
    for (int f = 0; f < kResizeFilterCount; ++f) {
        Bitmap o = resized(greyRows(row, 2), 1, 2, f);
        EXPECT_NEAR(o.pixel(0, 0).r, 150, 2) << f;
    }
}

TEST(ResizeDivision, ReciprocalIsExactOverTheReachableRange) {
    // Sums reach at most 256 x the weight sum before the result is held at 255;
    // everything above must still give at least 256, and negatives give 0.
    int without = 0;
    for (int32_t d = 1; d <= 1200; ++d) {
        float m = resize_detail::exactReciprocal(d);
        if (m == 0.0f) {
            ++without;
            continue;
        }
        for (int32_t n = 0; n <= 256 * d; ++n) ASSERT_EQ(int32_t(float(n) * m), n / d) << d << " " << n;
        for (int32_t n : {256 * d + 1, 300 * d, 1 << 27, (1 << 30) - 1})
            ASSERT_EQ(resize_detail::finishFast(n, m), 255) << d;
        for (int32_t n : {-1, -d, -(1 << 30)}) ASSERT_EQ(resize_detail::finishFast(n, m), 0);
    }
    // The lines without one take the exact path; they must stay rare.
    EXPECT_LT(without, 60);
}

TEST(ResizeDivision, ExactPathRules) {
    EXPECT_EQ(resize_detail::finishExact(32640, 256), 127); // truncated, not rounded
    EXPECT_EQ(resize_detail::finishExact(-300, 256), 0);
    EXPECT_EQ(resize_detail::finishExact(300, -2), 0);     // negative weight sum
    EXPECT_EQ(resize_detail::finishExact(-300, -2), 150);
    EXPECT_EQ(resize_detail::finishExact(0, 0), 0);
    EXPECT_EQ(resize_detail::finishExact(5000, 0), 19);   // 5000 >> 8
    EXPECT_EQ(resize_detail::finishExact(-1, 0), 255);    // unsigned shift of a negative sum
}

TEST(ResizeErrors, RefusedWithAMessageAndTargetKept) {
    Bitmap src = randomBitmap(20, 10, 1);
    struct Case {
        int w, h, filter;
        const char* fragment;
    } cases[] = {
        {0, 10, 0, "maiores que zero"},     {10, 0, 0, "maiores que zero"},  {-5, 10, 0, "maiores que zero"},
        {30001, 10, 0, "grande demais"},    {20000, 20000, 0, "grande demais"}, {10, 10, 7, "Filtro"},
        {10, 10, -1, "Filtro"},
    };
    for (const Case& c : cases) {
        Bitmap target = randomBitmap(3, 3, 9), before = target;
        try {
            FilteredResize(c.w, c.h, c.filter, 0.0f, src, target);
            ADD_FAILURE() << c.w << "x" << c.h << " accepted";
        } catch (const PictureError& e) {
            EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
        }
        EXPECT_EQ(target, before);
    }
    // The intermediate picture (new width x source height) is checked too.
    Bitmap tall(1, 30000, 24);
    Bitmap target;
    EXPECT_THROW(FilteredResize(30000, 5, 0, 0.0f, tall, target), PictureError);
    EXPECT_THROW(FilteredResize(5, 5, 0, 0.0f, Bitmap(), target), PictureError);
}

TEST(ResizeForms, InPlaceAndPaletteSources) {
    Bitmap src = test::gradientBitmap(30, 20);
    Bitmap expected = resized(src, 45, 13, FilterHermite);
    Bitmap inPlace = src;
    FilteredResize(45, 13, FilterHermite, 0.0f, inPlace);
    EXPECT_EQ(inPlace, expected);
    EXPECT_EQ(inPlace.bpp(), 24);

    // A palette source is resized as its 24-bit form; the source stays as it was.
    Bitmap pal = src.convertedTo(8);
    Bitmap copy = pal;
    Bitmap out = resized(pal, 17, 9, FilterSpline);
    EXPECT_EQ(pal, copy);
    EXPECT_EQ(out, resized(pal.toRgb24(), 17, 9, FilterSpline));
}

TEST(ResizeForms, ExplicitRadiusMatchesDefault) {
    Bitmap src = randomBitmap(23, 19, 4);
    for (int f = 0; f < kResizeFilterCount; ++f) {
        Bitmap a, b;
        FilteredResize(31, 11, f, 0.0f, src, a);
        FilteredResize(31, 11, f, ResizeFilterSupport(f), src, b);
        EXPECT_EQ(a, b) << f;
    }
}

} // namespace
} // namespace tavorn
