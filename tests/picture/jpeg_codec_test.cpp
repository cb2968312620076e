// JPEG encoding options and decoding, checked against djpeg and ImageMagick.
#include "picture/codecs.h"
#include "picture/jpeg_progressive.h"
#include "picture/picture.h"
#include "support/exif_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <atomic>
#include <optional>
#include <thread>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

using namespace tavorn;
using namespace tavorn::test;

namespace {

// The start-of-frame marker (C0..C2) and its component count.
struct Frame {
    int marker = -1;
    int components = 0;
};

Frame frameOf(const Bytes& j) {
    Frame f;
    size_t pos = 2;
    while (pos + 4 <= j.size()) {
        if (j[pos] != 0xFF) break;
        int m = j[pos + 1];
        size_t len = size_t(j[pos + 2]) << 8 | j[pos + 3];
        if (m >= 0xC0 && m <= 0xC2) {
            f.marker = m;
            f.components = j[pos + 9];
            return f;
        }
        pos += 2 + len;
    }
    return f;
}

double meanAbsDiff(const Bitmap& a, const Bitmap& b) {
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            Rgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b);
        }
    return sum / (3.0 * a.width() * a.height());
}

} // namespace

TEST(JpegCodec, OptionsShapeTheFile) {
    Bitmap src = gradientBitmap(120, 80);
    struct Case {
        bool progressive, grayscale;
        int marker, components;
    };
    for (Case c : {Case{false, false, 0xC0, 3}, Case{true, false, 0xC2, 3}, Case{false, true, 0xC0, 1},
                   Case{true, true, 0xC2, 1}}) {
        SCOPED_TRACE(std::to_string(c.progressive) + std::to_string(c.grayscale));
        JpegOptions opt;
        opt.progressive = c.progressive;
        opt.grayscale = c.grayscale;
        opt.quality = 95;
        Bytes j = encodeJpeg(src, opt);
        Frame f = frameOf(j);
        EXPECT_EQ(f.marker, c.marker);
        EXPECT_EQ(f.components, c.components);
        Bitmap back = decodeJpeg(j);
        ASSERT_EQ(back.bpp(), 24);
        ASSERT_EQ(back.width(), 120);
        ASSERT_EQ(back.height(), 80);
        if (c.grayscale) {
            for (int y = 0; y < 80; y += 7)
                for (int x = 0; x < 120; x += 5) {
                    Rgb p = back.pixel(x, y);
                    EXPECT_TRUE(p.r == p.g && p.g == p.b);
                }
        } else {
            EXPECT_LT(meanAbsDiff(src, back), 8.0); // chroma subsampling blurs the blue checks
        }
    }
}

TEST(JpegCodec, QualityZeroIsQualityOneAndQualityMatters) {
    Bitmap src = gradientBitmap(64, 64);
    JpegOptions q0, q1, q80;
    q0.quality = 0;
    q1.quality = 1;
    q80.quality = 80;
    EXPECT_EQ(encodeJpeg(src, q0), encodeJpeg(src, q1));
    EXPECT_LT(encodeJpeg(src, q1).size(), encodeJpeg(src, q80).size());
}

// Bytes of `file`'s room past its size that are in memory.
size_t residentRoom(const Bytes& file) {
    const auto base = reinterpret_cast<uintptr_t>(file.data());
    const uintptr_t from = (base + file.size() + 4095) & ~uintptr_t(4095), end = base + file.capacity();
    if (from >= end) return 0;
    std::vector<unsigned char> pages((end - from + 4095) / 4096);
    if (mincore(reinterpret_cast<void*>(from), end - from, pages.data()) != 0) return SIZE_MAX;
    return size_t(std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; })) * 4096;
}

TEST(JpegCodec, TheBytesHoldNoUnusedRoom) {
    // A decoded JPEG keeps its file for as long as it is shown: a smooth 2000 x 2000
    // picture is a small file, and its bytes must not keep the encoder's room for a big one.
    // Under a hold, the room made from a noisy picture's file is not kept either.
    const Bitmap b = gradientBitmap(2000, 2000);
    for (const bool held : {false, true})
        for (const bool progressive : {false, true}) {
            JpegOptions o;
            o.progressive = progressive;
            std::optional<JpegEncoderHold> hold;
            if (held) {
                hold.emplace();
                ASSERT_GT(encodeJpeg(randomBitmap(2000, 2000, 3), JpegOptions{100, progressive, false}).size(), 4 * kBigBlock);
            }
            const Bytes file = encodeJpeg(b, o);
            EXPECT_LT(residentRoom(file), kBigBlock) << file.size() << " of " << file.capacity() << (held ? ", held" : "");
            EXPECT_EQ(decodeJpeg(file).width(), 2000);
        }
}

TEST(JpegCodec, EveryDepthIsEncodedAsItsRgbPicture) {
    std::mt19937 rng(5);
    for (int bpp : {1, 4, 8, 15, 16, 32}) {
        Bitmap b(33, 21, bpp);
        for (size_t i = 0; i < b.byteCount(); ++i) b.data()[i] = uint8_t(rng());
        for (auto& c : b.palette()) c = Rgb{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        EXPECT_EQ(encodeJpeg(b, {}), encodeJpeg(b.toRgb24(), {})) << bpp;
    }
    EXPECT_THROW(encodeJpeg(Bitmap(), {}), PictureError);
}

TEST(JpegCodec, DjpegReadsOurFilesAsWeDo) {
    if (!haveProgram("djpeg")) GTEST_SKIP() << "djpeg missing";
    TempDir dir;
    Bitmap src = randomBitmap(50, 30, 9);
    for (bool progressive : {false, true})
        for (bool grey : {false, true}) {
            JpegOptions opt;
            opt.progressive = progressive;
            opt.grayscale = grey;
            opt.quality = 60;
            std::string path = dir.file("x.jpg");
            Bytes j = encodeJpeg(src, opt);
            writeFile(path, j);
            std::string out, err;
            ASSERT_EQ(runProgram({"djpeg", "-rgb", "-ppm", path}, &out, &err), 0) << err;
            EXPECT_EQ(parsePnm(out), decodeJpeg(j));
        }
}

// Our settings are libjpeg's standard ones with baseline tables forced, so
// "cjpeg -baseline" writes the same bytes.
TEST(JpegCodec, SameBytesAsCjpeg) {
    if (!haveProgram("cjpeg")) GTEST_SKIP() << "cjpeg missing";
    TempDir dir;
    Bitmap src = gradientBitmap(70, 45);
    std::string ppm = "P6\n70 45\n255\n";
    ppm.append(reinterpret_cast<const char*>(src.data()), src.byteCount());
    writeFile(dir.file("in.ppm"), ByteView(reinterpret_cast<const uint8_t*>(ppm.data()), ppm.size()));
    for (int q : {1, 50, 80, 100})
        for (bool progressive : {false, true})
            for (bool grey : {false, true}) {
                std::vector<std::string> argv = {"cjpeg", "-baseline", "-quality", std::to_string(q), "-outfile", dir.file("c.jpg")};
                if (progressive) argv.push_back("-progressive");
                if (grey) argv.push_back("-grayscale");
                argv.push_back(dir.file("in.ppm"));
                ASSERT_EQ(runProgram(argv), 0);
                EXPECT_EQ(encodeJpeg(src, JpegOptions{q, progressive, grey}), readFile(dir.file("c.jpg")))
                    << q << progressive << grey;
            }
}

// A small stand-in for a photo: smooth shading, hard edges, fine texture and
// noise, with sizes that leave partial blocks and MCUs at the right and bottom.
Bitmap photoLike(int width, int height, int bpp, uint32_t seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, 6.0);
    Bitmap b(width, height, bpp);
    const int px = bpp / 8;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double r = 120 + 90 * std::sin(x * 0.07) * std::cos(y * 0.05);
            double g = 100 + 80 * std::cos((x + y) * 0.04);
            double bl = 140 + 60 * std::sin(y * 0.11);
            if ((x / 13 + y / 9) % 5 == 0) r = 250, g = 30; // hard-edged patches
            if (((x * 7) ^ (y * 3)) % 11 == 0) bl = 10;      // fine texture
            uint8_t* p = b.row(y) + px * x;
            p[0] = uint8_t(std::clamp(r + noise(rng), 0.0, 255.0));
            p[1] = uint8_t(std::clamp(g + noise(rng), 0.0, 255.0));
            p[2] = uint8_t(std::clamp(bl + noise(rng), 0.0, 255.0));
            if (px == 4) p[3] = uint8_t(rng());
        }
    return b;
}

// The encoder's own colour conversion, DCT and quantisation, feeding libjpeg's
// coefficient path, and the scans written side by side, give libjpeg's own file.
TEST(JpegCodec, PreparedEncodingWritesLibjpegsOwnBytes) {
    struct Size {
        int w, h, bpp;
    };
    for (const Size sz : {Size{93, 61, 24}, Size{64, 48, 24}, Size{17, 9, 24}, Size{1, 1, 24}, Size{35, 50, 32},
                          Size{200, 133, 24}, Size{1, 77, 24}, Size{77, 1, 24}, Size{123, 45, 32}}) {
        const Bitmap src = photoLike(sz.w, sz.h, sz.bpp, uint32_t(sz.w * 1000 + sz.h));
        for (const bool grey : {false, true}) {
            const JpegPrepared prepared = prepareJpeg(src, grey);
            for (const int q : {0, 1, 5, 10, 25, 50, 75, 80, 90, 95, 99, 100})
                for (const bool progressive : {false, true}) {
                    const JpegOptions opt{q, progressive, grey};
                    const Bytes reference = encodeJpegSerial(src, opt);
                    EXPECT_EQ(encodeJpeg(prepared, opt), reference)
                        << sz.w << "x" << sz.h << "x" << sz.bpp << " q" << q << (progressive ? " progressive" : " baseline")
                        << (grey ? " grey" : " colour");
                    EXPECT_EQ(encodeJpeg(src, opt), reference);
                }
        }
    }
}

namespace {

// Pictures whose progressive scans carry state across many blocks: long runs
// of blocks with nothing to code, and runs of blocks that hold only
// correction bits of the refinement scans.
enum class Pattern { Flat, FlatAboveNoise, NoiseInFirstRows, NoiseInLastRows, Waves, PhotoLike };

Bitmap patterned(Pattern p, int w, int h) {
    if (p == Pattern::PhotoLike) return photoLike(w, h, 24, uint32_t(w * 7 + h));
    std::mt19937 rng(uint32_t(w + 3 * h));
    Bitmap b(w, h, 24);
    const double pi = std::acos(-1.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* px = b.row(y) + 3 * x;
            const bool noisy = (p == Pattern::FlatAboveNoise && y >= h * 3 / 5) ||
                               (p == Pattern::NoiseInFirstRows && y < 5) || (p == Pattern::NoiseInLastRows && y >= h - 5);
            if (p == Pattern::Waves) {
                // One cosine of the DCT's own in every block, strong, and a slow
                // ramp: each block keeps a few large coefficients and no small ones.
                const double u = std::cos(pi * (2 * (x % 8) + 1) / 16), v = std::cos(pi * (2 * (y % 8) + 1) * 2 / 16);
                const double ramp = (x + y) * 40.0 / (w + h);
                px[0] = uint8_t(std::lround(100 + ramp + 70 * u + 40 * v));
                px[1] = uint8_t(std::lround(110 + ramp + 60 * u - 30 * v));
                px[2] = uint8_t(std::lround(120 - ramp / 2 - 50 * u + 50 * v));
            } else if (noisy) {
                px[0] = uint8_t(rng()), px[1] = uint8_t(rng()), px[2] = uint8_t(rng());
            } else {
                px[0] = 90, px[1] = 140, px[2] = 200;
            }
        }
    return b;
}

const char* patternName(Pattern p) {
    switch (p) {
    case Pattern::Flat: return "flat";
    case Pattern::FlatAboveNoise: return "flat above noise";
    case Pattern::NoiseInFirstRows: return "noise in the first rows";
    case Pattern::NoiseInLastRows: return "noise in the last rows";
    case Pattern::Waves: return "waves";
    case Pattern::PhotoLike: return "photo-like";
    }
    return "?";
}

struct PatternCase {
    Pattern pattern;
    int w, h;
};

// check(case, prepared, options, libjpeg's own file) for each picture, grey and
// colour, progressive at qualities 1, 50, 95 and 100.
template <class Check>
void forEachLibjpegFile(std::initializer_list<PatternCase> cases, Check&& check) {
    for (const PatternCase c : cases)
        for (const bool grey : {false, true}) {
            const Bitmap src = patterned(c.pattern, c.w, c.h);
            const JpegPrepared prepared = prepareJpeg(src, grey);
            for (const int q : {1, 50, 95, 100}) {
                const JpegOptions opt{q, true, grey};
                check(c, prepared, opt, encodeJpegSerial(src, opt));
            }
        }
}

// Sets how many MCUs a band of a progressive scan holds while it lives.
struct BandUnits {
    explicit BandUnits(size_t units) { progressive_testing::setBandUnits(units); }
    ~BandUnits() { progressive_testing::setBandUnits(0); }
};

// Sets the room kept for a progressive file's scans while it lives.
struct ArenaBytes {
    explicit ArenaBytes(size_t perBlock) { progressive_testing::setArenaBytesPerBlock(perBlock); }
    ~ArenaBytes() { progressive_testing::setArenaBytesPerBlock(128); }
};

} // namespace

// The scans' masks and bits lie in the room kept for them, outside it when
// it is full, or all outside: wherever they lie, the file is libjpeg's own.
TEST(JpegCodec, ProgressiveScansWriteLibjpegsBytesWhereverTheirMemoryLies) {
    forEachLibjpegFile({{Pattern::PhotoLike, 93, 61}, {Pattern::Waves, 301, 250}, {Pattern::NoiseInLastRows, 203, 67}},
                       [](const PatternCase& c, const JpegPrepared& prepared, const JpegOptions& opt, const Bytes& reference) {
                           for (const size_t perBlock : {size_t(0), size_t(1), size_t(8), size_t(40)}) {
                               ArenaBytes room(perBlock);
                               BandUnits bands(7);
                               EXPECT_EQ(encodeJpeg(prepared, opt), reference)
                                   << patternName(c.pattern) << " " << c.w << "x" << c.h << " q" << opt.quality
                                   << (opt.grayscale ? " grey" : " colour") << ", " << perBlock << " bytes a block";
                           }
                       });
}

// Progressive scans cut into bands of every small size: whatever the cut,
// the file is libjpeg's own.
TEST(JpegCodec, ProgressiveScansCutInAnyBandsWriteLibjpegsBytes) {
    forEachLibjpegFile({{Pattern::PhotoLike, 93, 61}, {Pattern::PhotoLike, 1, 77}, {Pattern::PhotoLike, 77, 1},
                        {Pattern::Waves, 301, 250}, {Pattern::FlatAboveNoise, 41, 300}, {Pattern::NoiseInLastRows, 203, 67}},
                       [](const PatternCase& c, const JpegPrepared& prepared, const JpegOptions& opt, const Bytes& reference) {
                           for (const size_t units : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(64)}) {
                               BandUnits bands(units);
                               EXPECT_EQ(encodeJpeg(prepared, opt), reference)
                                   << patternName(c.pattern) << " " << c.w << "x" << c.h << " q" << opt.quality
                                   << (opt.grayscale ? " grey" : " colour") << ", bands of " << units;
                           }
                       });
}

// Given a sink, a file goes out in pieces as it is made, never whole, and the
// pieces laid end to end are the file libjpeg writes.
TEST(JpegCodec, AFileSentToASinkIsLibjpegsInPieces) {
    const Bitmap noisy = randomBitmap(1500, 1100, 4);
    for (const bool progressive : {true, false})
        for (const bool held : {false, true}) {
            std::optional<JpegEncoderHold> hold;
            if (held) hold.emplace();
            const JpegOptions opt{100, progressive, false};
            Bytes joined;
            size_t pieces = 0, largest = 0;
            const EncodedJpegForBox got = encodeJpegForBox(noisy, opt, 9, 7, [&](ByteView b) {
                joined.insert(joined.end(), b.begin(), b.end());
                ++pieces, largest = std::max(largest, b.size());
            });
            const Bytes expected = encodeJpegSerial(noisy, opt);
            ASSERT_GT(expected.size(), 4 * (size_t(256) << 10));
            EXPECT_EQ(joined, expected) << (progressive ? "progressive" : "baseline") << (held ? ", held" : "");
            EXPECT_EQ(got.fileSize, int64_t(expected.size()));
            EXPECT_TRUE(got.file.empty());
            EXPECT_EQ(firstDifference(got.view.bitmap, decodeJpegForBox(expected, 9, 7).bitmap), "");
            if (progressive) {
                EXPECT_GT(pieces, 4u);
                EXPECT_LE(largest, size_t(512) << 10);
            }
        }
}

// Under a hold the encoder writes over the memory the last encode left: every
// file is still the one a fresh encoder writes, whatever came before it
// (larger, smaller, grey, other quality), and two encodes at once each get
// their own memory.
TEST(JpegCodec, EncodesUnderAHoldWriteTheSameFiles) {
    struct Case {
        Pattern pattern;
        int w, h;
        int q;
        bool grey;
    };
    const Case cases[] = {{Pattern::PhotoLike, 301, 250, 80, false}, {Pattern::NoiseInLastRows, 203, 67, 95, false},
                          {Pattern::PhotoLike, 301, 250, 30, false}, {Pattern::Waves, 301, 250, 100, true},
                          {Pattern::PhotoLike, 1, 77, 50, false},    {Pattern::FlatAboveNoise, 301, 250, 80, false},
                          {Pattern::PhotoLike, 301, 250, 81, false}};
    std::vector<Bytes> fresh;
    for (const Case& c : cases) fresh.push_back(encodeJpegSerial(patterned(c.pattern, c.w, c.h), JpegOptions{c.q, true, c.grey}));
    JpegEncoderHold hold;
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            const Bitmap src = patterned(c.pattern, c.w, c.h);
            EXPECT_EQ(encodeJpeg(src, JpegOptions{c.q, true, c.grey}), fresh[i])
                << patternName(c.pattern) << " " << c.w << "x" << c.h << " q" << c.q << ", round " << round;
            const EncodedJpegForBox viewed = encodeJpegForBox(src, JpegOptions{c.q, true, c.grey}, 1, 1);
            EXPECT_EQ(viewed.file, fresh[i]);
            EXPECT_EQ(firstDifference(viewed.view.bitmap, decodeJpegForBox(fresh[i], 1, 1).bitmap), "");
        }
    std::vector<std::thread> side;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 3; ++t)
        side.emplace_back([&, t] {
            for (int i = 0; i < 4; ++i) {
                const Case& c = cases[size_t(t + i) % std::size(cases)];
                if (encodeJpeg(patterned(c.pattern, c.w, c.h), JpegOptions{c.q, true, c.grey}) != fresh[size_t(t + i) % std::size(cases)]) ++wrong;
            }
        });
    for (std::thread& t : side) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Runs of empty blocks longer than libjpeg lets one grow (0x7FFF blocks),
// crossing bands, and blocks holding nothing but correction bits, more of
// them than libjpeg keeps waiting: the bytes are still libjpeg's, and djpeg
// reads the file as we do.
TEST(JpegCodec, LongRunsAcrossBandsWriteLibjpegsBytes) {
    TempDir dir;
    const bool djpeg = haveProgram("djpeg");
    forEachLibjpegFile({{Pattern::Flat, 1600, 1600}, {Pattern::FlatAboveNoise, 1600, 2400}, {Pattern::NoiseInFirstRows, 1600, 1600},
                        {Pattern::NoiseInLastRows, 1601, 1603}, {Pattern::Waves, 1024, 1000}},
                       [&](const PatternCase& c, const JpegPrepared& prepared, const JpegOptions& opt, const Bytes& reference) {
                           // The usual bands, many small ones, and the whole scan as one.
                           for (const size_t units : {size_t(0), size_t(997), size_t(1) << 24}) {
                               BandUnits bands(units);
                               const Bytes ours = encodeJpeg(prepared, opt);
                               EXPECT_EQ(ours, reference) << patternName(c.pattern) << " q" << opt.quality
                                                          << (opt.grayscale ? " grey" : " colour") << ", bands of " << units;
                               if (djpeg && opt.quality == 50 && units == 0) {
                                   const std::string path = dir.file("x.jpg");
                                   writeFile(path, ours);
                                   const auto read = readWith({"djpeg", "-rgb", "-ppm", path});
                                   ASSERT_TRUE(read);
                                   EXPECT_EQ(firstDifference(*read, decodeJpeg(ours)), "") << patternName(c.pattern);
                               }
                           }
                       });
}

// Blocks whose strong AC coefficients sweep past what a byte holds (-129..-127,
// 127..129 and on), each block's a little further, beside weak ones: the
// file and the 1/8 view are still libjpeg's, whether a block's coefficients
// are kept a byte each or need two.
TEST(JpegCodec, CoefficientsPastOneByteWriteLibjpegsBytes) {
    const int blocksWide = 40, blocksHigh = 13, n = blocksWide * blocksHigh;
    Bitmap sweep(blocksWide * 8, blocksHigh * 8, 24);
    const double pi = std::acos(-1.0);
    for (int y = 0; y < sweep.height(); ++y)
        for (int x = 0; x < sweep.width(); ++x) {
            // At quality 100 a horizontal cosine of amplitude a in the luma
            // gives a coefficient of about 5.66a; the vertical one, kept out
            // of the luma, sweeps the chroma.
            const int block = (y / 8) * blocksWide + x / 8;
            const double a = -27.0 + 54.0 * block / (n - 1);
            const double u = std::cos(pi * (2 * (x % 8) + 1) / 16), v = std::cos(pi * (2 * (y % 8) + 1) / 16);
            uint8_t* px = sweep.row(y) + 3 * x;
            px[0] = uint8_t(std::lround(128 + a * u + 2 * a * v));
            px[1] = uint8_t(std::lround(128 + a * u - 2 * a * v * 0.299 / 0.587));
            px[2] = uint8_t(std::lround(128 + a * u));
        }
    for (const bool grey : {false, true})
        for (const int q : {90, 99, 100}) {
            SCOPED_TRACE(std::string(grey ? "grey" : "colour") + " q" + std::to_string(q));
            const JpegOptions opt{q, true, grey};
            const Bytes reference = encodeJpegSerial(sweep, opt);
            EXPECT_EQ(encodeJpeg(sweep, opt), reference);
            EXPECT_EQ(encodeJpeg(prepareJpeg(sweep, grey), opt), reference);
            const EncodedJpegForBox got = encodeJpegForBox(sweep, opt, blocksWide, blocksHigh);
            EXPECT_EQ(got.file, reference);
            EXPECT_EQ(firstDifference(got.view.bitmap, decodeJpegForBox(reference, blocksWide, blocksHigh).bitmap), "");
        }
}

TEST(JpegCodec, CmykFilesComeBackAsRgb) {
    if (!haveProgram("convert")) GTEST_SKIP() << "convert missing";
    TempDir dir;
    Bitmap src = gradientBitmap(40, 40);
    writeFile(dir.file("src.jpg"), encodeJpeg(src, JpegOptions{100, false, false}));
    ASSERT_EQ(runProgram({"convert", dir.file("src.jpg"), "-colorspace", "CMYK", "-quality", "95", dir.file("cmyk.jpg")}),
              0);
    Bytes cmyk = readFile(dir.file("cmyk.jpg"));
    ASSERT_EQ(frameOf(cmyk).components, 4);
    Bitmap back = decodeJpeg(cmyk);
    EXPECT_LT(meanAbsDiff(src, back), 8.0);
}

TEST(JpegCodec, BrokenFilesAreRefused) {
    Bytes good = encodeJpeg(randomBitmap(64, 64, 2), {});
    auto refuses = [](const Bytes& b) { EXPECT_THROW(decodeJpeg(b), PictureError); };
    refuses({});
    refuses({0xFF, 0xD8});
    for (size_t cut : {size_t(10), size_t(100), good.size() / 2, good.size() - 2}) {
        SCOPED_TRACE(cut);
        refuses(Bytes(good.begin(), good.begin() + long(cut)));
    }
    Bytes sig = good;
    sig[0] = 0x00;
    refuses(sig);
    // A frame header claiming 60000 x 60000.
    Bytes huge = good;
    for (size_t i = 2; i + 9 < huge.size(); ++i)
        if (huge[i] == 0xFF && (huge[i + 1] == 0xC0 || huge[i + 1] == 0xC2)) {
            huge[i + 5] = 0xEA;
            huge[i + 6] = 0x60;
            huge[i + 7] = 0xEA;
            huge[i + 8] = 0x60;
            break;
        }
    refuses(huge);
}

namespace {

// Where each scan of a file starts (its SOS marker), its spectral start Ss
// and its first component.
struct Scan {
    size_t at;
    int ss;
    int component;
};

std::vector<Scan> scansOf(const Bytes& j) {
    std::vector<Scan> scans;
    for (size_t i = 2; i + 5 < j.size(); ++i)
        if (j[i] == 0xFF && j[i + 1] == 0xDA) scans.push_back({i, j[i + 5 + 2 * j[i + 4]], j[i + 5]});
    return scans;
}

// Photo-like (smooth with edges) and noisy at once, so AC coefficients matter.
Bitmap detailedPicture(int w, int h) {
    Bitmap g = gradientBitmap(w, h), n = randomBitmap(w, h, 17);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((x / 16 + y / 16) % 3 == 0) g.setPixel(x, y, n.pixel(x, y));
    return g;
}

} // namespace

// The preview decode at each scale equals libjpeg's whole decode at that
// scale; at 1/8 a progressive file is read from its DC scans only.
TEST(JpegForBox, EqualsTheWholeDecodeAtTheSameScale) {
    struct Case {
        int w, h;
        bool progressive, grey;
        int boxW, boxH, eighths;
    };
    for (Case c : {Case{803, 451, true, false, 100, 100, 1}, Case{803, 451, false, false, 100, 100, 1},
                   Case{800, 600, true, true, 100, 75, 1}, Case{803, 451, true, false, 300, 300, 3},
                   Case{640, 480, true, false, 480, 480, 6}, Case{96, 40, true, false, 400, 300, 8},
                   Case{1000, 50, true, false, 130, 600, 2}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.progressive ? " progressive" : " baseline") +
                     (c.grey ? " grey" : "") + " box " + std::to_string(c.boxW) + "x" + std::to_string(c.boxH));
        const Bytes file = encodeJpeg(detailedPicture(c.w, c.h), JpegOptions{85, c.progressive, c.grey});
        const JpegForBox got = decodeJpegForBox(file, c.boxW, c.boxH);
        EXPECT_EQ(got.eighths, c.eighths);
        EXPECT_EQ(got.width, c.w);
        EXPECT_EQ(got.height, c.h);
        EXPECT_FALSE(got.truncated);
        const Bitmap whole = decodeJpeg(file, c.eighths);
        EXPECT_EQ(firstDifference(got.bitmap, whole), "");
        // It covers the box: the pane never enlarges a reduced decode.
        const double f = std::min({1.0, double(c.boxW) / c.w, double(c.boxH) / c.h});
        EXPECT_GE(got.bitmap.width(), int(c.w * f));
        EXPECT_GE(got.bitmap.height(), int(c.h * f));
    }
}

// A decoding no longer wanted stops partway with DecodeStopped (not a
// fault of the file), at every stage libjpeg goes through; one wanted to the
// end gives the same picture as one never asked.
TEST(JpegForBox, StopsWhenNoLongerWanted) {
    for (const bool progressive : {true, false})
        for (const int box : {100, 300, 900}) { // 1/8 from the DC scans, 3/8, whole
            SCOPED_TRACE(std::string(progressive ? "progressive" : "baseline") + " box " + std::to_string(box));
            const Bytes file = encodeJpeg(detailedPicture(803, 451), JpegOptions{85, progressive, false});
            int asked = 0;
            const JpegForBox whole = decodeJpegForBox(file, box, box, [&] { return ++asked > 0; });
            EXPECT_EQ(firstDifference(whole.bitmap, decodeJpegForBox(file, box, box).bitmap), "");
            ASSERT_GT(asked, 2);
            for (const int answersBeforeNo : {0, 1, asked / 2, asked - 1}) {
                int n = 0;
                EXPECT_THROW(decodeJpegForBox(file, box, box, [&] { return n++ < answersBeforeNo; }), DecodeStopped)
                    << answersBeforeNo;
            }
        }
}

TEST(JpegForBox, OneEighthMatchesDjpeg) {
    if (!haveProgram("djpeg")) GTEST_SKIP() << "djpeg missing";
    TempDir dir;
    for (bool progressive : {true, false}) {
        const Bytes file = encodeJpeg(detailedPicture(803, 451), JpegOptions{90, progressive, false});
        writeFile(dir.file("x.jpg"), file);
        const auto djpeg = readWith({"djpeg", "-rgb", "-ppm", "-scale", "1/8", dir.file("x.jpg")});
        ASSERT_TRUE(djpeg);
        EXPECT_EQ(firstDifference(decodeJpegForBox(file, 100, 100).bitmap, *djpeg), "") << progressive;
    }
}

// The encoder's own view of the file it wrote is what decoding the file for
// the box shows, at 1/8 (made from its coefficients) and at larger scales
// (decoded): pixel for pixel, with the file itself unchanged. Quality 1 and
// noise push the IDCT and the colour tables to their limits.
TEST(JpegForBox, TheEncodersViewIsTheDecodedFilesView) {
    struct Case {
        const char* name;
        Bitmap picture;
    };
    const Case pictures[] = {{"detailed 803x451", detailedPicture(803, 451)},
                             {"noise 37x29", randomBitmap(37, 29, 5)},
                             {"waves 301x250", patterned(Pattern::Waves, 301, 250)},
                             {"photo-like 1x77", patterned(Pattern::PhotoLike, 1, 77)},
                             {"photo-like 77x1", patterned(Pattern::PhotoLike, 77, 1)},
                             {"noise 123x45", randomBitmap(123, 45, 9)}};
    for (const Case& c : pictures)
        for (const bool progressive : {true, false})
            for (const bool grey : {false, true})
                for (const int q : {1, 50, 90, 100})
                    for (const int box : {1, 60, 400}) {
                        SCOPED_TRACE(std::string(c.name) + (progressive ? " progressive" : " baseline") +
                                     (grey ? " grey" : " colour") + " q" + std::to_string(q) + " box " + std::to_string(box));
                        const JpegOptions opt{q, progressive, grey};
                        const EncodedJpegForBox got = encodeJpegForBox(c.picture, opt, box, box);
                        EXPECT_EQ(got.file, encodeJpeg(c.picture, opt));
                        const JpegForBox decoded = decodeJpegForBox(got.file, box, box);
                        EXPECT_EQ(got.view.eighths, decoded.eighths);
                        EXPECT_EQ(got.view.width, decoded.width);
                        EXPECT_EQ(got.view.height, decoded.height);
                        EXPECT_EQ(got.view.truncated, decoded.truncated);
                        EXPECT_EQ(firstDifference(got.view.bitmap, decoded.bitmap), "");
                    }
}

// Every luma AC scan names a Huffman table the file never defines, which
// libjpeg refuses as soon as it reads the scan: the 1/8 preview is still the
// intact file's, so those scans are skipped unread. (The subsampled chroma is
// scaled up by libjpeg's 2x2 IDCT, which reads AC, so its scans stay.)
TEST(JpegForBox, OneEighthOfAProgressiveFileSkipsItsLumaAcScans) {
    const Bytes file = encodeJpeg(detailedPicture(803, 451), JpegOptions{85, true, false});
    Bytes spoilt = file;
    int spoiltScans = 0;
    for (const Scan& scan : scansOf(file))
        if (scan.ss != 0 && scan.component == 1) {
            spoilt[scan.at + 6] = 0x03; // DC table 0, AC table 3
            ++spoiltScans;
        }
    ASSERT_GT(spoiltScans, 1);
    EXPECT_THROW(decodeJpeg(spoilt, 1), PictureError) << "a whole decode reads them";
    EXPECT_EQ(firstDifference(decodeJpegForBox(spoilt, 100, 100).bitmap, decodeJpeg(file, 1)), "");
}

// A file cut short previews what it holds and says so, or is refused with a
// message; never a crash.
TEST(JpegForBox, TruncatedFilesShowWhatTheyHold) {
    for (bool progressive : {true, false}) {
        const Bytes file = encodeJpeg(detailedPicture(803, 451), JpegOptions{85, progressive, false});
        const auto scans = scansOf(file);
        ASSERT_FALSE(scans.empty());
        for (size_t cut : {size_t(3), size_t(100), scans.front().at + 2, scans.front().at + 300, file.size() / 2,
                           file.size() - 2}) {
            for (int box : {100, 1000}) {
                SCOPED_TRACE(std::to_string(progressive) + " cut at " + std::to_string(cut) + " box " +
                             std::to_string(box));
                const Bytes part(file.begin(), file.begin() + long(cut));
                try {
                    const JpegForBox got = decodeJpegForBox(part, box, box);
                    EXPECT_TRUE(got.truncated);
                    EXPECT_EQ(got.bitmap.width(), (803 * got.eighths + 7) / 8);
                    EXPECT_EQ(got.bitmap.height(), (451 * got.eighths + 7) / 8);
                } catch (const PictureError& e) {
                    EXPECT_LT(cut, scans.front().at + 20) << "only a file without picture data is refused";
                    EXPECT_NE(std::string(e.what()).find("JPEG"), std::string::npos) << e.what();
                }
            }
        }
    }
    // Cut inside its last scan (AC, after every DC scan): the 1/8 preview is whole.
    const Bytes file = encodeJpeg(detailedPicture(803, 451), JpegOptions{85, true, false});
    const auto scans = scansOf(file);
    ASSERT_NE(scans.back().ss, 0);
    const Bytes part(file.begin(), file.begin() + long(scans.back().at + (file.size() - scans.back().at) / 2));
    const JpegForBox got = decodeJpegForBox(part, 100, 100);
    EXPECT_TRUE(got.truncated);
    EXPECT_EQ(firstDifference(got.bitmap, decodeJpeg(file, 1)), "");
}

// A photo stored sideways with an EXIF orientation comes back upright, with
// the scale chosen for the upright picture in the box, as decodeJpeg turns it.
TEST(JpegForBox, TurnedPhotosComeBackUprightAtTheScaleOfTheirUprightSize) {
    const Bytes stored = encodeJpeg(detailedPicture(803, 451), JpegOptions{85, true, false});
    for (int orientation : {1, 3, 6, 8}) {
        SCOPED_TRACE(orientation);
        const Bytes file = withExif(stored, exifBlock(orientation, orientation == 8));
        const bool sideways = orientation >= 5;
        // 451 x 803 upright: a 57 x 101 box needs 1/8 only on the upright sides.
        const int boxW = sideways ? 57 : 101, boxH = sideways ? 101 : 57;
        const JpegForBox got = decodeJpegForBox(file, boxW, boxH);
        EXPECT_EQ(got.eighths, 1);
        EXPECT_EQ(got.width, sideways ? 451 : 803);
        EXPECT_EQ(got.height, sideways ? 803 : 451);
        EXPECT_EQ(firstDifference(got.bitmap, decodeJpeg(file, 1)), "");
        EXPECT_EQ(got.bitmap.width(), sideways ? 57 : 101);
        const JpegBoxPlan plan = planJpegForBox(file, boxW, boxH);
        EXPECT_EQ(plan.eighths, 1);
        EXPECT_EQ(plan.width, got.width);
        EXPECT_TRUE(plan.progressive);
    }
}
