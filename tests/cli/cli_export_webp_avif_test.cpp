// tavorn export to .webp and .avif: the files read back by dwebp, avifdec and
// Pillow, the options reach them, and wrong combinations are usage errors.
#include "export/export_brightness.h"
#include "picture/codecs.h"
#include "picture/picture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace tavorn;
using namespace tavorn::test;

namespace {

// Exports a smooth picture to WebP and AVIF and lets outside decoders judge the files. run starts
// the program, then readWithDwebp or readWithAvifdec brings the result back as a bitmap. Lossless
// files must match exactly, while lossy ones are measured by their mean difference from the
// source. Pillow gives a further opinion on WebP where it is installed. The last test expects
// status 2 and no output file for options that don't fit the format or their range.
int run(std::vector<std::string> args, std::string* err = nullptr) {
    args.insert(args.begin(), {TAVORN_CLI_PATH, "export"});
    std::string out;
    return runProgram(args, &out, err);
}

std::optional<Bitmap> readWithDwebp(const std::string& path) {
    // "-o -" sends the PPM to stdout, where readWith picks it up, so no second file is needed.
    return readWith({"dwebp", "-quiet", path, "-ppm", "-o", "-"});
}

std::optional<Bitmap> readWithAvifdec(const std::string& path) {
    // avifdec chooses its output format by the extension, so "q0.avif" is decoded to
    // "q0.avif.png". "-d 8" keeps 8 bits per sample for the comparison with the source.
    const std::string png = path + ".png";
    if (runProgram({"avifdec", "-d", "8", path, png}) != 0) return std::nullopt;
    return readWithImageMagick(png);
}

class CliExportWebpAvif : public ::testing::Test {
protected:
    void SetUp() override {
        // Both tools are required for the whole fixture, even though the lossless test only needs
        // dwebp.
        if (!haveProgram("dwebp") || !haveProgram("avifdec")) GTEST_SKIP() << "dwebp (webp) or avifdec (libavif-bin) missing";
        // Both sides are odd: where chroma is stored for 2 x 2 blocks, 67 columns make 33 pairs
        // and one left over, so the edges are tested as well.
        src = smoothPicture(67, 45);
        input = dir.file("in.png");
        writeFile(input, encodePng(src, PngOptions{}));
    }
    TempDir dir;
    Bitmap src;
    std::string input;
};

} // namespace

TEST_F(CliExportWebpAvif, LosslessWebpIsExactForEveryReaderBrightnessAndInversionIncluded) {
    Bitmap brightened = src;
    // The expected picture is brightened before it is inverted, the order the export has to follow
    // whatever the pixels are.
    BrightenBitmap(brightened, -37);
    ExportInvert(brightened);
    struct Case {
        std::vector<std::string> options;
        // Points to bitmaps that outlive the loop, so no pixels are copied per case.
        const Bitmap* want;
    } cases[] = {{{"--lossless"}, &src}, {{"--lossless", "--brightness", "-37", "--invert"}, &brightened}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.size());
        // The option counts 1 and 4 give each case its own file, so an output left by the first
        // can't stand in for the second.
        const std::string out = dir.file("sem-perdas" + std::to_string(c.options.size()) + ".webp");
        std::vector<std::string> args{input, out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string err;
        ASSERT_EQ(run(args, &err), 0) << err;
        const auto theirs = readWithDwebp(out);
        ASSERT_TRUE(theirs);
        EXPECT_TRUE(*theirs == *c.want) << firstDifference(*theirs, *c.want);
        EXPECT_TRUE(decodeWebp(readFile(out)).bitmap == *c.want);
        // An empty result means Pillow could not read it or is absent, and then this comparison is
        // passed over.
        if (const auto pillow = readWithPillow(out)) {
            EXPECT_TRUE(*pillow == *c.want);
        }
    }
    // Comes last so that the dwebp and own-decoder checks have already run. The skip only reports
    // that the Pillow part was not done.
    if (pillowPython().empty()) GTEST_SKIP() << "Pillow (python3-pil) missing";
}

TEST_F(CliExportWebpAvif, QualityReachesTheLossyFiles) {
    struct Case {
        std::string extension;
        std::vector<std::string> low, high;
    } cases[] = {{"webp", {"--quality", "5"}, {"--quality", "95"}},
                 {"avif", {"--quality", "5", "--speed", "10"}, {"--quality", "95", "--speed", "8"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extension);
        double difference[2] = {};
        int i = 0;
        // The order matters: low goes to difference[0] and high to difference[1]. i also names the
        // file and moves on only after the measurement.
        for (const auto* options : {&c.low, &c.high}) {
            const std::string out = dir.file("q" + std::to_string(i) + "." + c.extension);
            std::vector<std::string> args{input, out};
            args.insert(args.end(), options->begin(), options->end());
            std::string err;
            ASSERT_EQ(run(args, &err), 0) << err;
            const auto theirs = c.extension == "webp" ? readWithDwebp(out) : readWithAvifdec(out);
            ASSERT_TRUE(theirs);
            // The sizes must agree before meanDifference pairs up the pixels.
            ASSERT_EQ(theirs->width(), src.width());
            ASSERT_EQ(theirs->height(), src.height());
            const auto pillow = c.extension == "webp" ? readWithPillow(out) : std::nullopt;
            if (pillow) {
                // Two readers of the same file should agree exactly, even though its pixels differ
                // from the source.
                EXPECT_TRUE(*pillow == *theirs);
            }
            difference[i++] = meanDifference(*theirs, src);
        }
        // The first check proves that the quality has an effect, the second that the high one is
        // really close: 50 against 60 would pass the first alone.
        EXPECT_LT(difference[1], difference[0]);
        EXPECT_LT(difference[1], 4.0);
    }
}

TEST_F(CliExportWebpAvif, DefaultsWriteReadableFiles) {
    for (const char* extension : {"webp", "avif"}) {
        SCOPED_TRACE(extension);
        const std::string out = dir.file(std::string("padrao.") + extension);
        std::string err;
        ASSERT_EQ(run({input, out}, &err), 0) << err;
        const auto theirs = std::string(extension) == "webp" ? readWithDwebp(out) : readWithAvifdec(out);
        ASSERT_TRUE(theirs);
        // Looser than the 4.0 used for quality 95, because the default settings are under test
        // here.
        EXPECT_LT(meanDifference(*theirs, src), 8.0);
        // And the program opens what it wrote.
        const Picture p = Picture::load(out);
        EXPECT_EQ(p.width(), src.width());
        EXPECT_EQ(p.height(), src.height());
    }
}

TEST_F(CliExportWebpAvif, WrongCombinationsAndRangesAreUsageErrors) {
    // The first entry is the output name and the rest are options. x.jpg stands alone because the
    // extension itself is refused.
    const std::vector<std::vector<std::string>> cases = {
        {"x.avif", "--lossless"},
        {"x.webp", "--quality", "50", "--lossless"},
        {"x.webp", "--quality", "101"},
        {"x.webp", "--quality", "-1"},
        {"x.avif", "--quality", "alta"},
        {"x.avif", "--speed", "11"},
        {"x.avif", "--speed", "-1"},
        {"x.webp", "--speed", "5"},
        {"x.png", "--quality", "50"},
        {"x.gif", "--lossless"},
        {"x.jpg"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c) joined += a + " ";
        SCOPED_TRACE(joined);
        std::vector<std::string> args{input, dir.file(c[0])};
        // Skips the name, which is already in args with its folder in front.
        args.insert(args.end(), c.begin() + 1, c.end());
        std::string err;
        EXPECT_EQ(run(args, &err), 2);
        EXPECT_FALSE(err.empty());
        // Names repeat between cases, so a file left by one would also fail the later ones.
        EXPECT_FALSE(std::filesystem::exists(dir.file(c[0])));
    }
}
