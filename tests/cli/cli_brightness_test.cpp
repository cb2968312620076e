// `tavorn export --brightness --invert`, read back by ImageMagick.
#include "export/export_brightness.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace tavorn {
namespace {

using test::runProgram;

// Sends a small gradient through the program and compares the written pixels with the same steps
// applied in memory. ImageMagick turns raw bytes into the input BMP and turns the output back into
// raw bytes, so headers and row padding drop out of the comparison. The loop reuses one input and
// overwrites the output for each case. A last run checks that an out-of-range brightness is
// refused.
TEST(ExportCli, BrightnessThenInversionBeforeEncoding) {
    if (!test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick missing";
    test::TempDir dir;
    Bitmap src = test::gradientBitmap(19, 11);
    const std::string raw = dir.file("in.rgb"), in = dir.file("in.bmp"), out = dir.file("out.bmp");
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(src.data()), std::streamsize(src.byteCount()));
    // Raw RGB has no header, so the size and depth given here must match src: 19 x 11 x 3 = 627
    // bytes.
    ASSERT_EQ(runProgram({"convert", "-size", "19x11", "-depth", "8", "rgb:" + raw, "-type", "TrueColor", "BMP3:" + in}), 0);

    struct Case {
        std::vector<std::string> extra;
        int brightness;
        bool invert;
    } cases[] = {{{"--brightness", "10"}, 10, false},
                 {{"--brightness", "-37", "--invert"}, -37, true},
                 {{"--invert"}, 0, true}};
    for (const Case& c : cases) {
        std::vector<std::string> args{TAVORN_CLI_PATH, "export", in, out, "--depth", "24"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(runProgram(args), 0);
        Bitmap expected = src;
        // Brightening comes first and inversion second. With -37 and --invert, the opposite order
        // would generally give other bytes.
        BrightenBitmap(expected, c.brightness);
        if (c.invert) ExportInvert(expected);
        const std::string back = dir.file("out.rgb");
        ASSERT_EQ(runProgram({"convert", out, "-depth", "8", "rgb:" + back}), 0);
        std::ifstream f(back, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // The size must match before the comparison below, because std::equal takes its length
        // from bytes alone and would read past a shorter expected.
        ASSERT_EQ(bytes.size(), expected.byteCount());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), reinterpret_cast<const char*>(expected.data())))
            << c.brightness;
    }
    std::string err;
    EXPECT_EQ(runProgram({TAVORN_CLI_PATH, "export", in, out, "--brightness", "101"}, nullptr, &err), 2);
    EXPECT_NE(err.find("brilho"), std::string::npos) << err;
}

} // namespace
} // namespace tavorn
