// WebP and AVIF writing, read back by the libraries' own tools and by Pillow.
#include "picture/picture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace tavorn;
using namespace tavorn::test;

namespace {

bool havePillow() { return !pillowPython().empty(); }

} // namespace

TEST(LibraryWriters, LosslessWebpKeepsEveryPixelForEveryReader) {
    if (!haveProgram("dwebp") || !havePillow()) GTEST_SKIP() << "dwebp (webp) or Pillow (python3-pil) missing";
    TempDir dir;
    // Depths other than 24 are converted first; the colours must survive it.
    const Bitmap palette = randomBitmap(19, 11, 3).convertedTo(8);
    // The sources are reduced before encoding and the results are compared with the reduced
    // pictures, so colours lost in convertedTo don't count as differences.
    const Bitmap fiveFiveFive = gradientBitmap(21, 8).convertedTo(15);
    for (const Bitmap& source : {randomBitmap(33, 17, 5), gradientBitmap(64, 3), palette, fiveFiveFive}) {
        SCOPED_TRACE(source.bpp());
        const std::string path = dir.file("exata.webp");
        // A middling quality is passed on purpose: with lossless set, it must not change a single
        // pixel.
        writeFile(path, encodeWebp(source, WebpOptions{.quality = 50, .lossless = true}));
        const Picture ours = Picture::load(path);
        EXPECT_EQ(firstDifference(ours.bitmap(), source), "");
        const std::optional<Bitmap> dwebp = readWith({"dwebp", "-quiet", path, "-ppm", "-o", "-"});
        ASSERT_TRUE(dwebp);
        EXPECT_EQ(firstDifference(*dwebp, source), "");
        const std::optional<Bitmap> pillow = readWithPillow(path);
        ASSERT_TRUE(pillow);
        EXPECT_EQ(firstDifference(*pillow, source), "");
    }
}

TEST(LibraryWriters, LossyWebpReadsTheSameEverywhereAndQualityBuysFidelity) {
    if (!haveProgram("dwebp") || !havePillow()) GTEST_SKIP() << "dwebp (webp) or Pillow (python3-pil) missing";
    TempDir dir;
    const Bitmap source = gradientBitmap(96, 64);
    // Starting values that the first pass can't fail on: any file is larger than 0 bytes, and
    // channels differ by at most 255.
    int previousSize = 0, previousError = 256;
    for (int quality : {10, 50, 95}) {
        SCOPED_TRACE(quality);
        const Bytes bytes = encodeWebp(source, WebpOptions{.quality = quality});
        const std::string path = dir.file("q" + std::to_string(quality) + ".webp");
        writeFile(path, bytes);
        const Picture ours = Picture::load(path);
        const std::optional<Bitmap> dwebp = readWith({"dwebp", "-quiet", path, "-ppm", "-o", "-"});
        const std::optional<Bitmap> pillow = readWithPillow(path);
        // Checked together before either is dereferenced below.
        ASSERT_TRUE(dwebp && pillow);
        EXPECT_EQ(firstDifference(ours.bitmap(), *dwebp), "");
        EXPECT_LE(largestDifference(ours.bitmap(), *pillow), 1); // Pillow's own colour conversion
        EXPECT_GT(int(bytes.size()), previousSize);
        const int error = largestDifference(ours.bitmap(), source);
        // Strict, like the size check above: every step up in quality must lower the worst channel
        // error, and an equal one fails.
        EXPECT_LT(error, previousError);
        previousSize = int(bytes.size());
        previousError = error;
    }
}

TEST(LibraryWriters, AvifReadsBackThroughAvifdecAndQualityBuysFidelity) {
    if (!haveProgram("avifdec")) GTEST_SKIP() << "avifdec (libavif-bin) missing";
    TempDir dir;
    // Half of 45 rows isn't whole, so the last row of chroma covers a single row of pixels.
    const Bitmap source = gradientBitmap(70, 45); // odd chroma sizes at 4:2:0
    int previousSize = 0, previousError = 256;
    for (int quality : {20, 60, 100}) {
        SCOPED_TRACE(quality);
        const Bytes bytes = encodeAvif(source, AvifOptions{.quality = quality, .speed = 9});
        const std::string path = dir.file("q" + std::to_string(quality) + ".avif");
        writeFile(path, bytes);
        const Picture ours = Picture::load(path);
        ASSERT_EQ(ours.kind(), PictureKind::Avif);
        ASSERT_EQ(ours.width(), 70);
        ASSERT_EQ(ours.height(), 45);
        const std::string png = dir.file("avifdec.png");
        // -d 8 asks for an 8-bit PNG, so its values compare directly with the decoded bitmap.
        ASSERT_EQ(runProgram({"avifdec", "-d", "8", path, png}), 0);
        const std::optional<Bitmap> reference = readWithImageMagick(png);
        ASSERT_TRUE(reference);
        // One level of difference is allowed for rounding between two separate conversions from
        // YUV to RGB.
        EXPECT_LE(largestDifference(ours.bitmap(), *reference), 1);
        EXPECT_GT(int(bytes.size()), previousSize);
        // Measured against the source, while the check above compares two decoders of the same
        // file. The first shows what the encoder lost, the second whether the file is read
        // correctly.
        const int error = largestDifference(ours.bitmap(), source);
        EXPECT_LT(error, previousError);
        previousSize = int(bytes.size());
        previousError = error;
    }
}

TEST(LibraryWriters, WebpPastItsLargestSizeIsRefusedWithAMessage) {
    // One pixel past the 16383 a WebP side can have, and a single row high so that the bitmap
    // stays small.
    const Bitmap wide(16384, 1, 24);
    try {
        encodeWebp(wide, WebpOptions{});
        // Reached only when encodeWebp returns normally. FAIL records the failure and leaves the
        // test without throwing, so the handler below never sees it.
        FAIL() << "no error";
    } catch (const PictureError& e) {
        // The message has to state the limit itself, so that whoever reads it knows what size
        // would fit.
        EXPECT_NE(std::string(e.what()).find("16383"), std::string::npos) << e.what();
    }
}
