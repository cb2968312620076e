// `tavorn resize` and `tavorn effects` end to end, with ImageMagick writing the
// input and reading the output, so our BMP codec is not the only judge.
#include "effects/effects_pixels.h"
#include "effects/filtered_resize.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace tavorn {
namespace {

using test::runProgram;

// Compares what the resize and effects commands write with the result of calling the same library
// functions directly. A test writes its source with writeBmpWithMagick, runs the program through
// cli and loads the output with readWithMagick for an exact pixel comparison. Both helpers keep
// their raw bytes under fixed names in the test's own folder and overwrite them on the next call.
// Refused requests are checked by exit status and, for resize, by a fragment of the error text.
bool haveConvert() { return test::haveProgram("convert"); }

// Writes the picture as a 24-bit BMP through ImageMagick from raw RGB bytes.
void writeBmpWithMagick(const Bitmap& b, const std::string& path, const test::TempDir& dir) {
    const std::string raw = dir.file("in.rgb");
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // convert starts.
    std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.byteCount()));
    // Raw RGB carries no size, so it comes from the bitmap. A failed ASSERT leaves only this
    // helper, not the calling test.
    ASSERT_EQ(runProgram({"convert", "-size", std::to_string(b.width()) + "x" + std::to_string(b.height()), "-depth",
                          "8", "rgb:" + raw, "-type", "TrueColor", "BMP3:" + path}),
              0);
}

// Reads any picture back through ImageMagick as 24 bpp.
Bitmap readWithMagick(const std::string& path, int w, int h, const test::TempDir& dir) {
    const std::string raw = dir.file("out.rgb");
    EXPECT_EQ(runProgram({"convert", path, "-depth", "8", "rgb:" + raw}), 0);
    std::ifstream f(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The caller supplies the expected size because the raw file has none. 120 x 77 at 24 bits
    // needs 27,720 bytes.
    Bitmap b(w, h, 24);
    EXPECT_EQ(bytes.size(), b.byteCount()) << path;
    // Copies only on an exact size match, so a wrong output can't overrun the bitmap. Otherwise
    // the failure is already recorded and b goes back without the file's pixels.
    if (bytes.size() == b.byteCount()) std::copy(bytes.begin(), bytes.end(), b.data());
    return b;
}

int cli(const std::vector<std::string>& args, std::string* err = nullptr) {
    // The program path must be the first element, and the caller's arguments follow in their
    // order.
    std::vector<std::string> argv{TAVORN_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, nullptr, err);
}

TEST(ResizeCli, WritesTheResizedPicture) {
    if (!haveConvert()) GTEST_SKIP() << "ImageMagick missing";
    test::TempDir dir;
    const Bitmap src = test::gradientBitmap(57, 41);
    const std::string in = dir.file("in.bmp"), out = dir.file("out.bmp");
    writeBmpWithMagick(src, in, dir);
    // From 57 x 41 the cases enlarge, shrink, and reduce the width to a single column while the
    // height stays at 41.
    struct Case {
        std::vector<std::string> extra;
        int filter, w, h;
    } cases[] = {
        {{}, FilterBox, 120, 77}, // the default filter is the list's first
        {{"--filter", "lanczos3"}, FilterLanczos3, 120, 77},
        {{"--filter", "Mitchell"}, FilterMitchell, 20, 13},
        {{"--filter", "bell"}, FilterBell, 1, 41},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"resize", in, out, std::to_string(c.w) + "x" + std::to_string(c.h)};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        ASSERT_EQ(cli(args), 0);
        Bitmap expected;
        // FilteredResize gives the empty bitmap its size. The 0.0f has to agree with what the
        // command uses, or the exact comparison fails.
        FilteredResize(c.w, c.h, c.filter, 0.0f, src, expected);
        EXPECT_EQ(readWithMagick(out, c.w, c.h, dir), expected) << c.filter;
    }
}

TEST(ResizeCli, RefusesBadRequests) {
    test::TempDir dir;
    const std::string in = dir.file("in.bmp");
    if (!haveConvert()) GTEST_SKIP() << "ImageMagick missing";
    writeBmpWithMagick(test::gradientBitmap(8, 8), in, dir);
    // The fourth argument is the requested size in each row, so c.args[3] can label a failure.
    // Status 2 is for requests wrong in themselves, 1 for an input that can't be opened.
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* fragment;
    } cases[] = {
        {{"resize", in, dir.file("o.bmp"), "0x10"}, 2, "tamanho impossível"},
        {{"resize", in, dir.file("o.bmp"), "40000x10"}, 2, "30,000 pixels por lado"},
        {{"resize", in, dir.file("o.bmp"), "10x10", "--filter", "gauss"}, 2, "filtro inválido"},
        {{"resize", in, dir.file("o.xyz"), "10x10"}, 2, "formato de saída"},
        {{"resize", in, dir.file("o.bmp"), "10by10"}, 2, "tamanho inválido"},
        {{"resize", dir.file("missing.bmp"), dir.file("o.bmp"), "10x10"}, 1, "Não foi possível abrir"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(cli(c.args, &err), c.status) << c.args[3];
        EXPECT_NE(err.find(c.fragment), std::string::npos) << err;
    }
    // One check after the loop is enough for the rows that share o.bmp, because none of them may
    // create it.
    EXPECT_FALSE(std::filesystem::exists(dir.file("o.bmp")));
}

TEST(EffectsCli, StepsRunInTheOrderGiven) {
    if (!haveConvert()) GTEST_SKIP() << "ImageMagick missing";
    test::TempDir dir;
    const Bitmap src = test::gradientBitmap(33, 21);
    const std::string in = dir.file("in.bmp"), out = dir.file("out.bmp");
    writeBmpWithMagick(src, in, dir);

    ASSERT_EQ(cli({"effects", in, out, "--channels", "40,-20,300"}), 2); // out of -255..255
    ASSERT_EQ(cli({"effects", in, out, "--crystallize", "50"}), 2);      // no --view

    // The destination is created at the source's size before the call, unlike the empty one passed
    // to FilteredResize.
    Bitmap expected(33, 21, 24);
    ApplyColorChannels(src, expected, 40, -20, 255);
    // Inverts the result of the channel step, matching the option order on the command line below.
    InvertColors(expected);
    ASSERT_EQ(cli({"effects", in, out, "--channels", "40,-20,255", "--invert"}), 0);
    EXPECT_EQ(readWithMagick(out, 33, 21, dir), expected);

    // Channels recompute from the picture: an inversion before them is gone.
    Bitmap channelsOnly(33, 21, 24);
    ApplyColorChannels(src, channelsOnly, 5, 5, 5);
    ASSERT_EQ(cli({"effects", in, out, "--invert", "--channels", "5,5,5"}), 0);
    EXPECT_EQ(readWithMagick(out, 33, 21, dir), channelsOnly);

    // The view sets the output size: the 33 x 21 source comes back as 50 x 40, so the reader must
    // be told that size.
    ASSERT_EQ(cli({"effects", in, out, "--crystallize", "30", "--view", "50x40", "--filter", "spline"}), 0);
    EXPECT_EQ(readWithMagick(out, 50, 40, dir), Crystallize(src, 30, 50, 40, FilterSpline));
}

} // namespace
} // namespace tavorn
