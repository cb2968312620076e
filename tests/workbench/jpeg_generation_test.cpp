/*
 * Checks the saving percentage, the warning for a JPEG that saves nothing, and the writing of the
 * preview file. The percentage decides through warningShouldRun whether the warning starts;
 * WarningState then counts ticks for one picture, while its light phase carries over from picture
 * to picture. The generation tests write real files into a temporary folder, compare the returned
 * picture with what is on the disk and count the folder's entries to catch leftovers. ImageMagick
 * serves as an outside witness, and the checks that need it are skipped where it is not installed.
 */
#include "workbench/jpeg_generation.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>

using namespace tavorn;
namespace fs = std::filesystem;

TEST(Compression, PercentTable) {
    struct Case { int64_t o, n; int p; };
    // The expected value is 100 - n * 100 / o cut toward zero: o = 1000 and n = 1370 give 100 -
    // 137 = -37. In the last row the result lies far below the range of int, so it must stop at
    // INT_MIN and not wrap.
    const Case cases[] = {
        {100000, 25000, 75},
        {1000, 991, 0},    // raw 0.9: no saving of a whole per cent
        {1000, 990, 1},
        {1000, 241, 75},   // 75.9 truncates
        {1000, 1127, -12}, // -12.7 truncates toward zero
        {1000, 1004, 0},   // -0.4 gives 0
        {1000, 1370, -37},
        {1000, 1000, 0},
        {1000, 0, 100},
        {0, 500, 0},       // no original size
        {4'000'000'000'000'000'000, 1'000'000'000'000'000'000, 75}, // N*100 would overflow 64 bits
        {1, INT64_MAX, INT_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(compressionPercent(c.o, c.n), c.p) << c.o << " " << c.n;
}

TEST(Compression, WarningStartsAtZeroOrBelowUnlessDone) {
    EXPECT_TRUE(warningShouldRun(0, false));
    EXPECT_TRUE(warningShouldRun(-37, false));
    EXPECT_FALSE(warningShouldRun(1, false));
    // Once the warning has run for a picture, even a negative saving does not start it again.
    EXPECT_FALSE(warningShouldRun(-37, true));
    EXPECT_FALSE(warningShouldRun(75, true));
}

TEST(Compression, LabelTexts) {
    EXPECT_EQ(bytesText(100000), "100,000 bytes");
    EXPECT_EQ(bytesText(12), "12 bytes");
    EXPECT_EQ(bytesText(0), "0 bytes");
    EXPECT_EQ(dimensionsText(640, 480), "640 x 480");
    EXPECT_EQ(percentText(-250), "-250 %");
    // A negative size is shown as zero bytes, while percentText above keeps its sign.
    EXPECT_EQ(bytesText(-5), "0 bytes");
}

namespace {

// The light as the window drives it: the phase on every tick, then off when it stops.
std::vector<bool> runTicks(WarningState& w, int ticks, std::vector<bool>* red = nullptr) {
    std::vector<bool> lights;
    for (int i = 0; i < ticks; ++i) {
        WarningState::Tick t = w.tick();
        lights.push_back(t.led);
        if (red) red->push_back(t.labelRed);
        // The state reports stop together with its last phase; the closing false stands for the
        // window switching the light off. A full warning therefore gives one more light than it
        // has ticks, and red has no such extra entry.
        if (t.stop) {
            lights.push_back(false);
            break;
        }
    }
    return lights;
}

} // namespace

TEST(Warning, FullWarningBlinksFourTimesAndEndsDark) {
    WarningState w;
    EXPECT_TRUE(w.scrollLockPhase());
    std::vector<bool> red;
    // The phase starts on and each tick flips it, so the first light is off. The limit of 10 just
    // keeps a state that fails to stop from looping on.
    EXPECT_EQ(runTicks(w, 10, &red), (std::vector<bool>{false, true, false, true, false}));
    EXPECT_EQ(red, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(w.count(), 4);
    EXPECT_TRUE(w.done());
    EXPECT_FALSE(warningShouldRun(-37, w.done()));

    // The next picture blinks exactly four times again.
    w.resetForNewPicture();
    EXPECT_EQ(w.count(), 0);
    EXPECT_FALSE(w.done());
    // Four flips bring the phase back to on, which is why the second picture shows the same
    // sequence.
    EXPECT_EQ(runTicks(w, 10), (std::vector<bool>{false, true, false, true, false}));
}

TEST(Warning, InterruptedWarningContinuesItsCount) {
    WarningState w;
    runTicks(w, 1); // a better quality stops the timer after one tick
    EXPECT_EQ(w.count(), 1);
    EXPECT_FALSE(w.done());
    // A worse quality again: the same picture's warning goes on from tick 2.
    std::vector<bool> red;
    // Three of the four ticks are left, then the light goes off. The label colour also goes on
    // from the count: tick 1 was red, so tick 2 is not.
    EXPECT_EQ(runTicks(w, 10, &red), (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(red, (std::vector<bool>{false, true, false}));
    EXPECT_TRUE(w.done());
}

TEST(Warning, NewPictureKeepsTheLightPhase) {
    WarningState w;
    runTicks(w, 1); // phase now off
    w.resetForNewPicture();
    EXPECT_FALSE(w.scrollLockPhase());
    // The phase was left off, so the first tick turns it on and the fourth is already dark; the
    // closing off makes the second false.
    EXPECT_EQ(runTicks(w, 10), (std::vector<bool>{true, false, true, false, false}));
}

namespace {

std::string identify(const std::string& format, const std::string& file) {
    std::string out;
    EXPECT_EQ(test::runProgram({"identify", "-format", format, file}, &out), 0);
    return out;
}

size_t filesIn(const fs::path& dir) {
    size_t n = 0;
    // Folders count as entries too, and the walk does not go into them.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
}

} // namespace

TEST(Generation, WritesReadableJpegAndReturnsItDecoded) {
    test::TempDir dir;
    const std::string out = dir.file("preview.jpg");
    Bitmap src = test::gradientBitmap(120, 70);
    // The options are quality, progressive and grayscale, in that order.
    GeneratedJpeg g = generateJpegFile(src, JpegOptions{80, true, false}, out);
    EXPECT_EQ(g.fileSize, int64_t(fs::file_size(out)));
    EXPECT_EQ(g.picture.kind(), PictureKind::Jpeg);
    EXPECT_EQ(PictureKindName(g.picture), "Jpeg");
    EXPECT_EQ(g.picture.width(), 120);
    EXPECT_EQ(g.picture.height(), 70);
    // What we hand back is the file on disk, pixel for pixel.
    Picture reread = Picture::load(out);
    EXPECT_EQ(reread.bitmap(), g.picture.bitmap());
    // A temporary file left beside the preview would make this 2.
    EXPECT_EQ(filesIn(dir.path()), 1u);

    if (!test::haveProgram("identify")) GTEST_SKIP() << "ImageMagick ausente";
    EXPECT_EQ(identify("%w x %h %Q %[interlace]", out), "120 x 70 80 JPEG"); // JPEG interlace = progressive
}

TEST(Generation, BaselineGrayAndQualityZero) {
    if (!test::haveProgram("identify")) GTEST_SKIP() << "ImageMagick ausente";
    test::TempDir dir;
    Bitmap src = test::gradientBitmap(64, 48);
    generateJpegFile(src, JpegOptions{50, false, true}, dir.file("g.jpg"));
    EXPECT_EQ(identify("%[interlace] %[channels]", dir.file("g.jpg")), "None gray");
    generateJpegFile(src, JpegOptions{0, false, false}, dir.file("q0.jpg"));
    generateJpegFile(src, JpegOptions{1, false, false}, dir.file("q1.jpg"));
    // Quality 0 is encoded as 1, so both files must be equal byte for byte.
    EXPECT_EQ(readFile(dir.file("q0.jpg")), readFile(dir.file("q1.jpg")));
}

TEST(Generation, ReplacesThePreviousFile) {
    test::TempDir dir;
    const std::string out = dir.file("preview.jpg");
    { std::ofstream(out) << std::string(100000, 'x'); }
    GeneratedJpeg g = generateJpegFile(test::gradientBitmap(32, 32), JpegOptions{}, out);
    EXPECT_EQ(int64_t(fs::file_size(out)), g.fileSize);
    // The old file is longer than the new JPEG, so writing over its start without cutting the rest
    // would leave 100000 bytes.
    EXPECT_LT(g.fileSize, 100000);
    EXPECT_EQ(filesIn(dir.path()), 1u);
}

TEST(Generation, FailedWriteLeavesNoHalfFile) {
    test::TempDir dir;
    // The target is a folder: the rename fails after the bytes were written.
    fs::create_directory(dir.file("preview.jpg"));
    EXPECT_THROW(generateJpegFile(test::gradientBitmap(32, 32), JpegOptions{}, dir.file("preview.jpg")), PictureError);
    EXPECT_TRUE(fs::is_directory(dir.file("preview.jpg")));
    // The one entry is the folder itself; a leftover temporary file would be a second.
    EXPECT_EQ(filesIn(dir.path()), 1u);
    EXPECT_THROW(generateJpegFile(test::gradientBitmap(32, 32), JpegOptions{}, dir.file("nao-existe/preview.jpg")),
                 PictureError);
}

TEST(Generation, OriginalAsBitmapByKind) {
    Bitmap src = test::gradientBitmap(20, 10);
    for (PictureKind k : {PictureKind::Bitmap, PictureKind::Jpeg, PictureKind::Png, PictureKind::Gif, PictureKind::Pcx})
        EXPECT_EQ(originalAsBitmap(Picture::fromBitmap(src, k)), src);

    // Empty and unsupported pictures are refused with the workbench's message.
    try {
        // A try block is used because EXPECT_THROW checks the type of the exception but not its
        // text.
        originalAsBitmap(Picture());
        FAIL();
    } catch (const PictureError& e) {
        EXPECT_STREQ(e.what(), "Formato Inválido");
    }
    if (!test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick ausente";
    test::TempDir dir;
    // The exclamation mark makes ImageMagick ignore the aspect ratio, so the icon is exactly 16 x
    // 16.
    ASSERT_EQ(test::runProgram({"convert", "rose:", "-resize", "16x16!", dir.file("icone.ico")}), 0);
    Picture icon = Picture::load(dir.file("icone.ico"));
    // The icon must load and get this kind first; otherwise the refusal below would not be about
    // an unsupported format.
    ASSERT_EQ(icon.kind(), PictureKind::Other);
    try {
        originalAsBitmap(icon);
        FAIL();
    } catch (const PictureError& e) {
        EXPECT_STREQ(e.what(), "Formato Inválido");
    }
}
