// The quality a JPEG was saved at, the highest quality under a size, and SSIM
// against scikit-image's reference implementation.
#include "workbench/jpeg_generation.h"
#include "workbench/jpeg_quality.h"
#include "workbench/ssim.h"

#include "picture/codecs.h"
#include "picture/parallel_for.h"
#include "picture/picture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>

namespace tavorn::test {
namespace {

std::string writePpm(const TempDir& dir, const std::string& name, const Bitmap& rgb) {
    const std::string path = dir.file(name);
    std::ofstream f(path, std::ios::binary);
    f << "P6\n" << rgb.width() << ' ' << rgb.height() << "\n255\n";
    // P6 wants packed R, G, B bytes with no padding, so just width * 3 bytes of a row are written.
    // The bitmap must have three bytes a pixel in that order.
    for (int y = 0; y < rgb.height(); ++y) f.write(reinterpret_cast<const char*>(rgb.row(y)), long(rgb.width()) * 3);
    return path;
}

Bytes readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    // A file that cannot be opened gives empty bytes, which the callers then see as a missing
    // estimate.
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

TEST(JpegQualityEstimate, FilesWrittenByCjpegAtEveryQualityAreExact) {
    if (!haveProgram("cjpeg")) GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) missing";
    TempDir dir;
    const std::string ppm = writePpm(dir, "a.ppm", gradientBitmap(64, 48));
    for (int q = 1; q <= 100; ++q) {
        const std::string out = dir.file("q.jpg");
        // The same output name is used in each round, so a failed run has to end the test here;
        // otherwise the file of the previous quality would be measured.
        ASSERT_EQ(runProgram({"cjpeg", "-quality", std::to_string(q), "-outfile", out, ppm}), 0);
        const auto e = estimateJpegQuality(readBytes(out));
        ASSERT_TRUE(e) << q;
        // cjpeg scales the standard tables by the quality, so an estimate that recognises them can
        // name the exact number and not just a near one.
        EXPECT_EQ(e->quality, q);
        EXPECT_TRUE(e->exact) << q;
    }
    // Grey files have the luma table only.
    const std::string grey = dir.file("g.jpg");
    ASSERT_EQ(runProgram({"cjpeg", "-quality", "37", "-grayscale", "-outfile", grey, ppm}), 0);
    const auto e = estimateJpegQuality(readBytes(grey));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->quality, 37);
    EXPECT_TRUE(e->exact);
}

TEST(JpegQualityEstimate, NonStandardTablesAreApproximate) {
    if (!haveProgram("cjpeg")) GTEST_SKIP() << "cjpeg (libjpeg-turbo-progs) missing";
    TempDir dir;
    const std::string ppm = writePpm(dir, "a.ppm", gradientBitmap(64, 48));
    // The standard luma table at about quality 87, every entry nudged by one.
    std::string table;
    const int base[64] = {16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
                          14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
                          18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
                          49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
    // For quality 87 libjpeg scales the table by 200 - 2 * 87 = 26 per cent, rounded by the + 50.
    // Odd positions then get 1 more: k = 0 gives (16 * 26 + 50) / 100 = 4, and k = 1 gives 3 + 1 =
    // 4. No single quality yields such a mix, so the estimate must be the nearest one.
    for (int k = 0; k < 64; ++k) table += std::to_string((base[k] * 26 + 50) / 100 + (k % 2 ? 1 : 0)) + " ";
    std::ofstream(dir.file("t.txt")) << table << "\n";
    const std::string out = dir.file("odd.jpg");
    // With -grayscale the luma table is the one that counts, so the text file needs a single
    // table.
    ASSERT_EQ(runProgram({"cjpeg", "-qtables", dir.file("t.txt"), "-grayscale", "-outfile", out, ppm}), 0);
    const auto e = estimateJpegQuality(readBytes(out));
    ASSERT_TRUE(e);
    EXPECT_FALSE(e->exact);
    // The nudges pull the estimate a little away from 87, so 85 to 89 are accepted.
    EXPECT_NEAR(e->quality, 87, 2);
    // rfind with position 0 tests for a prefix: the text must begin with the "almost equal" sign
    // in place of a plain number.
    EXPECT_EQ(qualityEstimateText(*e).rfind("q \u2248 ", 0), 0u);
}

TEST(JpegQualityEstimate, KindLabelAndBrokenFiles) {
    JpegOptions o;
    o.quality = 92;
    const Bytes jpeg = encodeJpeg(gradientBitmap(32, 24), o);
    TempDir dir;
    std::ofstream(dir.file("a.jpg"), std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), long(jpeg.size()));
    EXPECT_EQ(kindWithQuality(Picture::load(dir.file("a.jpg"))), "Jpeg (q 92)");
    // A picture made from a bitmap has no saved quality, so its label is the bare kind.
    EXPECT_EQ(kindWithQuality(Picture::fromBitmap(gradientBitmap(4, 4))), "Bitmap");
    // Cut before the tables, or not a JPEG at all: no estimate.
    EXPECT_FALSE(estimateJpegQuality(Bytes(jpeg.begin(), jpeg.begin() + 6)));
    // Bytes with another format's signature must be turned down, as must no bytes at all.
    EXPECT_FALSE(estimateJpegQuality(Bytes{'G', 'I', 'F', '8', '9', 'a'}));
    EXPECT_FALSE(estimateJpegQuality(Bytes{}));
}

// Units are powers of 1024 in either case, and a comma works as a decimal point: 250k is 250 *
// 1024 = 256000 and 1,5M is 1.5 * 1048576 = 1572864. The 2g row gives 2147483648, one more than a
// signed 32-bit number can hold.
TEST(TargetSize, SizeTextsInBytes) {
    const struct {
        const char* text;
        int64_t bytes;
    } good[] = {{"250k", 256000}, {"250K", 256000}, {"250 KB", 256000}, {"1.5M", 1572864},
                {"1,5M", 1572864}, {"300000", 300000}, {"300000 bytes", 300000}, {"2g", 2147483648LL}};
    for (const auto& c : good) {
        const auto v = parseSizeText(c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(*v, c.bytes) << c.text;
    }
    // Zero is refused with or without a unit, and so is a fraction without one, since 1.5 bytes is
    // no size. A bare unit, an unknown one and a second decimal point fail as well.
    for (const char* bad : {"", "k", "abc", "-5", "0", "0k", "1.5", "12x", "1..5M", "5 mega"})
        EXPECT_FALSE(parseSizeText(bad)) << bad;
}

// The search must find what trying every quality finds.
TEST(TargetSize, FindsTheTrueHighestQualityThatFits) {
    const std::string garden = matePhoto("nature/Garden.jpg");
    ASSERT_EQ(missingPhoto(garden), "");
    // ImageMagick scales the photo while reading it, to fit in 480 x 270, which keeps the hundred
    // encodings below quick.
    const std::optional<Bitmap> read = readWithImageMagick(garden + "[480x270]");
    ASSERT_TRUE(read) << "ImageMagick could not read " << garden;
    const Bitmap photo = *read;
    JpegOptions opt;
    // With 101 places the index is the quality itself; place 0 stays unused.
    std::vector<int64_t> sizes(101);
    for (int q = 1; q <= 100; ++q) {
        opt.quality = q;
        sizes[size_t(q)] = int64_t(encodeJpeg(photo, opt).size());
    }
    // The loop goes on after a quality that does not fit, because sizes need not grow at each
    // step: a higher quality may fit again, and the highest one counts.
    auto truth = [&](int64_t target) {
        int best = 0;
        for (int q = 1; q <= 100; ++q)
            if (sizes[size_t(q)] <= target) best = q;
        return best;
    };
    // The targets sit on the edges: exact sizes, where equal must count as fitting, one byte above
    // a size, a point between two neighbours, and a limit so large that quality 100 fits.
    for (int64_t target : {sizes[1], sizes[10] + 1, sizes[50], (sizes[80] + sizes[81]) / 2, sizes[97], sizes[100],
                           sizes[100] * 4}) {
        const TargetQuality t = findQualityForSize(photo, opt, target);
        ASSERT_TRUE(t.fits) << target;
        EXPECT_EQ(t.quality, truth(target)) << target;
        // The reported bytes must be the size of a real encoding at that quality, not a guess from
        // the search.
        EXPECT_EQ(t.bytes, sizes[size_t(t.quality)]);
        EXPECT_LE(t.bytes, target);
    }
    // One byte less than quality 1 needs: nothing fits, yet the result still carries quality 1 and
    // its size, so a caller can tell how small the file can get.
    const TargetQuality tooSmall = findQualityForSize(photo, opt, sizes[1] - 1);
    EXPECT_FALSE(tooSmall.fits);
    EXPECT_EQ(tooSmall.quality, 1);
    EXPECT_EQ(tooSmall.bytes, sizes[1]);
}

// A picture tall enough to be sampled: the answer still comes from exact sizes.
TEST(TargetSize, SampledSearchEndsOnExactSizes) {
    const Bitmap big = gradientBitmap(320, 1100);
    JpegOptions opt;
    opt.progressive = false;
    opt.quality = 60;
    const int64_t target = int64_t(encodeJpeg(big, opt).size());
    const TargetQuality t = findQualityForSize(big, opt, target);
    ASSERT_TRUE(t.fits);
    // Quality 60 fits by construction, but a higher one may take no more bytes, so the answer can
    // lie above it.
    EXPECT_GE(t.quality, 60);
    opt.quality = t.quality;
    EXPECT_LE(int64_t(encodeJpeg(big, opt).size()), target);
    // The next quality up must miss the target, which shows that the search did not stop too
    // early. At 100 there is no next one.
    if (t.quality < 100) {
        opt.quality = t.quality + 1;
        EXPECT_GT(int64_t(encodeJpeg(big, opt).size()), target);
    }
}

std::string writePgm(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& plane, int w, int h) {
    const std::string path = dir.file(name);
    std::ofstream f(path, std::ios::binary);
    f << "P5\n" << w << ' ' << h << "\n255\n";
    // The plane must hold w * h bytes, one for each pixel, with no padding between rows.
    f.write(reinterpret_cast<const char*>(plane.data()), long(plane.size()));
    return path;
}

// scikit-image's structural_similarity with the Gaussian window, as the workbench uses it.
std::optional<double> skimageSsim(const std::string& a, const std::string& b) {
    // The script splits the file at the first three newlines only, so a pixel byte equal to a
    // newline stays in the data. With sigma 1.5 scikit-image cuts the Gaussian at radius 5, an 11
    // x 11 window.
    static const char* script =
        "import sys, numpy as np\n"
        "from skimage.metrics import structural_similarity\n"
        "def pgm(p):\n"
        "    d = open(p, 'rb').read().split(b'\\n', 3)\n"
        "    w, h = map(int, d[1].split())\n"
        "    return np.frombuffer(d[3], np.uint8).reshape(h, w)\n"
        "x, y = pgm(sys.argv[1]), pgm(sys.argv[2])\n"
        "print(repr(structural_similarity(x, y, gaussian_weights=True, sigma=1.5,"
        " use_sample_covariance=False, data_range=255)))\n";
    std::string out, err;
    // A script that fails gives no value, and the caller reports it under the name of the pair.
    if (runProgram({"/usr/bin/python3", "-c", script, a, b}, &out, &err) != 0) return std::nullopt;
    return std::stod(out);
}

TEST(Ssim, AgreesWithScikitImage) {
    ASSERT_EQ(runProgram({"/usr/bin/python3", "-c", "import skimage"}), 0)
        << "scikit-image is missing: install python3-skimage (scripts/install-deps.sh)";
    TempDir dir;
    const std::string garden = matePhoto("nature/Garden.jpg");
    ASSERT_EQ(missingPhoto(garden), "");
    const std::optional<Bitmap> read = readWithImageMagick(garden + "[400x300]");
    ASSERT_TRUE(read) << "ImageMagick could not read " << garden;
    const Bitmap photo = *read;
    // Encoding and decoding again keeps the dimensions, which ssimLuma needs to give a score at
    // all.
    auto jpegOf = [](const Bitmap& b, int q) {
        JpegOptions o;
        o.quality = q;
        return decodeJpeg(encodeJpeg(b, o));
    };
    // The pairs run from nearly equal to unrelated. The 11 x 11 one has room for a single window
    // position, the smallest case that can be scored.
    const struct {
        const char* name;
        Bitmap a, b;
    } pairs[] = {
        {"photo q80", photo, jpegOf(photo, 80)},
        {"photo q5", photo, jpegOf(photo, 5)},
        {"gradient q30", gradientBitmap(123, 77), jpegOf(gradientBitmap(123, 77), 30)},
        {"noise vs noise", randomBitmap(64, 40, 1), randomBitmap(64, 40, 2)},
        {"smallest window", randomBitmap(11, 11, 3), randomBitmap(11, 11, 4)},
    };
    for (const auto& p : pairs) {
        const auto ours = ssimLuma(p.a, p.b);
        ASSERT_TRUE(ours) << p.name;
        // The reference scores planes made by lumaPlane, so the comparison is about the SSIM
        // arithmetic and not about how colour becomes grey.
        const auto la = lumaPlane(p.a), lb = lumaPlane(p.b);
        const auto ref = skimageSsim(writePgm(dir, "a.pgm", la, p.a.width(), p.a.height()),
                                     writePgm(dir, "b.pgm", lb, p.b.width(), p.b.height()));
        ASSERT_TRUE(ref) << p.name;
        EXPECT_NEAR(*ours, *ref, 1e-4) << p.name;
    }
}

TEST(Ssim, IdenticalPicturesGiveOneAndMismatchesGiveNothing) {
    const Bitmap a = gradientBitmap(90, 60);
    EXPECT_DOUBLE_EQ(*ssimLuma(a, a), 1.0);
    // Planes of different widths have no matching pixels, so there is no score, not a score of 0.
    EXPECT_FALSE(ssimLuma(a, gradientBitmap(91, 60)));
    EXPECT_FALSE(ssimLuma(gradientBitmap(10, 60), gradientBitmap(10, 60))); // narrower than the window
    // Three decimals and a decimal comma: 0.98749 becomes 0,987.
    EXPECT_EQ(ssimText(0.98749), "SSIM 0,987");
    EXPECT_EQ(ssimText(1.0), "SSIM 1,000");
}

TEST(Ssim, ACancelledScoreStopsEarlyAndGivesNothing) {
    const Bitmap a = gradientBitmap(400, 1200);
    Bitmap b = a;
    // White dots on every third row, shifted from row to row, make the two planes differ all the
    // way down.
    for (int y = 0; y < 1200; y += 3)
        for (int x = y % 7; x < 400; x += 7) b.setPixel(x, y, Rgb{255, 255, 255});
    const std::vector<uint8_t> la = lumaPlane(a), lb = lumaPlane(b);
    const double whole = *ssimOfPlanes(la.data(), lb.data(), 400, 1200);
    // A question that is answered "go on" must not change the score.
    EXPECT_DOUBLE_EQ(*ssimOfPlanes(la.data(), lb.data(), 400, 1200, [] { return false; }), whole);
    // Cancelled after a few questions: nothing, and not every row was looked at.
    std::atomic<int> asked = 0;
    // The fourth question gets the first yes. The counter is atomic because the callback may be
    // asked from several threads at once.
    EXPECT_FALSE(ssimOfPlanes(la.data(), lb.data(), 400, 1200, [&] { return ++asked > 3; }));
    // An 11-row window has 1200 - 11 + 1 = 1190 places down the picture. Integer division makes
    // the limit 37 questions.
    EXPECT_LT(asked.load(), 1190 / 32);
}

// The score of a photo does not depend on how many threads computed it: the
// same to the last bit with every hand the machine has and with one.
TEST(Ssim, APhotoScoresTheSameOnOneThreadAsOnAll) {
    const char* path = "/usr/share/backgrounds/mate/abstract/Elephants.jpg";
    ASSERT_TRUE(std::ifstream(path).good()) << path << " missing: install the package mate-backgrounds";
    const Picture loaded = Picture::load(path);
    // loaded stays a named variable so that photo remains valid even if it refers into it.
    const Bitmap& photo = originalAsBitmap(loaded);
    JpegOptions o;
    o.quality = 30;
    const Bitmap generated = decodeJpeg(encodeJpeg(photo, o));
    const auto all = ssimLuma(photo, generated);
    parallel_testing::failThreadStartsAfter(0); // no thread but the caller's
    const auto one = ssimLuma(photo, generated);
    // The setting outlives this test, so it is put back before the assertion below, which could
    // leave the function and hold later tests to one thread.
    parallel_testing::failThreadStartsAfter(-1);
    ASSERT_TRUE(all && one);
    // Comparing the bytes is stricter than ==, which would take 0.0 and -0.0 for equal.
    EXPECT_EQ(std::memcmp(&*all, &*one, sizeof(double)), 0) << *all << " vs " << *one;
    EXPECT_LT(*all, 0.99); // a real difference was scored
}

} // namespace
} // namespace tavorn::test
