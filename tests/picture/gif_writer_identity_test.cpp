// The GIF writer's files must stay byte for byte what the plain method gives:
// the popularity reduction done the slow, obvious way here (a counting pass
// per number of dropped bits, every table entry tried for every colour) and
// the file written by giflib itself, line by line. Pictures of every kind the
// reduction meets: noise, gradients, few colours and the counts around the
// limits, ties, odd sizes, every depth, with and without transparency and
// interlace, and a real photo.
#include "picture/codecs.h"
#include "picture/colour_reduction.h"
#include "picture/file_write.h"
#include "picture/parallel_for.h"
#include "support/test_support.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <unordered_map>

using namespace tavorn;
using namespace tavorn::test;

namespace {

struct Counted {
    uint32_t count = 0;
    uint64_t sum[3] = {0, 0, 0};
};

// The reduction as first written: counting restarts with one more dropped bit
// at the 2,050th distinct colour; the 256 most frequent classes (ties in order
// of first appearance) as their means, mid-grey after; each pixel the first
// entry of least squared distance to its own colour.
Bitmap plainReduction(const Bitmap& picture) {
    if (picture.hasPalette()) return picture;
    const Bitmap rgb = picture.toRgb24();
    std::vector<uint32_t> firstSeen; // keys in order of first appearance
    std::unordered_map<uint32_t, Counted> classes;
    for (int drop = 0;; ++drop) {
        firstSeen.clear();
        classes.clear();
        bool tooMany = false;
        for (int y = 0; y < rgb.height() && !tooMany; ++y)
            for (int x = 0; x < rgb.width(); ++x) {
                const uint8_t* p = rgb.row(y) + 3 * x;
                const uint32_t key = uint32_t(p[0] >> drop) << 16 | uint32_t(p[1] >> drop) << 8 | uint32_t(p[2] >> drop);
                auto it = classes.find(key);
                if (it == classes.end()) {
                    if (classes.size() == 2049) {
                        tooMany = true;
                        break;
                    }
                    it = classes.emplace(key, Counted{}).first;
                    firstSeen.push_back(key);
                }
                it->second.count++;
                for (int k = 0; k < 3; ++k) it->second.sum[k] += p[k];
            }
        if (!tooMany) break;
    }
    std::stable_sort(firstSeen.begin(), firstSeen.end(),
                     [&](uint32_t a, uint32_t b) { return classes[a].count > classes[b].count; });
    std::vector<Rgb> table(256, Rgb{128, 128, 128});
    for (size_t i = 0; i < std::min<size_t>(256, firstSeen.size()); ++i) {
        const Counted& c = classes[firstSeen[i]];
        auto mean = [&](int k) { return uint8_t((c.sum[k] + c.count / 2) / c.count); };
        table[i] = Rgb{mean(0), mean(1), mean(2)};
    }
    Bitmap out(rgb.width(), rgb.height(), 8);
    out.palette() = table;
    out.transparent = picture.transparent;
    std::unordered_map<uint32_t, uint8_t> nearest;
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const Rgb c = rgb.pixel(x, y);
            const uint32_t key = toColorValue(c);
            auto it = nearest.find(key);
            if (it == nearest.end()) {
                int best = 0, bestD = 1 << 30;
                for (int i = 0; i < 256; ++i) {
                    const Rgb p = table[size_t(i)];
                    const int d = (p.r - c.r) * (p.r - c.r) + (p.g - c.g) * (p.g - c.g) + (p.b - c.b) * (p.b - c.b);
                    if (d < bestD) {
                        bestD = d;
                        best = i;
                    }
                }
                it = nearest.emplace(key, uint8_t(best)).first;
            }
            out.setIndex(x, y, it->second);
        }
    return out;
}

int appendBytes(GifFileType* gif, const GifByteType* in, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), in, in + length);
    return length;
}

// The whole file as giflib writes it for the reduced picture: a table of 2^n
// entries for the highest index in use (black past the picture's own), the
// transparent colour's first entry marked, rows through EGifPutLine.
Bytes giflibsFile(const Bitmap& picture, const GifWriteOptions& opt) {
    const Bitmap src = plainReduction(picture);
    int highest = 0;
    for (int y = 0; y < src.height(); ++y)
        for (int x = 0; x < src.width(); ++x) highest = std::max(highest, src.index(x, y));
    const size_t need = std::min(std::max(src.palette().size(), size_t(highest) + 1), size_t(1) << src.bpp());
    int bits = 1;
    while ((size_t(1) << bits) < need) ++bits;
    ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
    int transparent = -1;
    for (int i = 0; i < (1 << bits); ++i) {
        const Rgb c = size_t(i) < src.palette().size() ? src.palette()[size_t(i)] : Rgb{};
        map->Colors[i] = GifColorType{c.r, c.g, c.b};
        if (transparent < 0 && opt.transparent && c == *opt.transparent) transparent = i;
    }
    Bytes out;
    int err = 0;
    GifFileType* g = EGifOpen(&out, appendBytes, &err);
    EGifSetGifVersion(g, true);
    EGifPutScreenDesc(g, src.width(), src.height(), bits, std::max(transparent, 0), map);
    GraphicsControlBlock gcb{};
    gcb.TransparentColor = transparent >= 0 ? transparent : NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(g, 0, 0, src.width(), src.height(), opt.interlace, nullptr);
    std::vector<int> rows;
    static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < (opt.interlace ? 4 : 1); ++pass)
        for (int y = opt.interlace ? kStart[pass] : 0; y < src.height(); y += opt.interlace ? kStep[pass] : 1)
            rows.push_back(y);
    std::vector<GifPixelType> line(size_t(src.width()));
    for (int y : rows) {
        for (int x = 0; x < src.width(); ++x) line[size_t(x)] = GifPixelType(src.index(x, y));
        EGifPutLine(g, line.data(), src.width());
    }
    GifFreeMapObject(map);
    EGifCloseFile(g, &err);
    return out;
}

// Grainy noise limited to `levels` values a channel, so the count of distinct
// colours, and the bits the reduction drops, land where a case wants them.
Bitmap noise(int w, int h, int levels, uint32_t seed) {
    Bitmap b(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) {
            seed = seed * 1664525u + 1013904223u;
            b.row(y)[x] = uint8_t(int(seed >> 24) % levels * 255 / std::max(1, levels - 1));
        }
    return b;
}

// `classes` colours with two bits dropped, each spread over its low bits: the
// count fits only once two bits are gone.
Bitmap spreadInLowBits(int w, int h, int classes, uint32_t seed) {
    std::vector<Rgb> base;
    for (int i = 0; i < classes; ++i) {
        seed = seed * 1664525u + 1013904223u;
        base.push_back(Rgb{uint8_t((seed >> 8) & 0xFC), uint8_t((seed >> 16) & 0xFC), uint8_t((seed >> 24) & 0xFC)});
    }
    Bitmap b(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const Rgb c = base[size_t(y * w + x) % base.size()];
            b.setPixel(x, y, Rgb{uint8_t(c.r | (seed >> 10 & 3)), uint8_t(c.g | (seed >> 20 & 3)), uint8_t(c.b | (seed >> 28))});
        }
    return b;
}

// Ties: a colour that loses its entry lies exactly between two entries, and
// the later-appearing of the two is the more frequent, then the two are equal.
Bitmap ties(bool laterMoreFrequent) {
    std::vector<Rgb> row;
    auto put = [&](Rgb c, int n) { row.insert(row.end(), size_t(n), c); };
    put(Rgb{10, 10, 10}, 3);                         // seen first
    put(Rgb{14, 10, 10}, laterMoreFrequent ? 4 : 3); // seen second
    for (int i = 0; i < 254; ++i) put(Rgb{uint8_t(100 + i % 100), uint8_t(50 + i / 100 * 60), 200}, 2);
    put(Rgb{12, 10, 10}, 1); // the 257th colour, midway between the first two: no entry of its own
    Bitmap b(int(row.size()), 1, 24);
    for (size_t x = 0; x < row.size(); ++x) b.setPixel(int(x), 0, row[x]);
    return b;
}

Bitmap realPhoto(int w, int h) {
    const std::string path = matePhoto("abstract/Elephants_3840x2160.jpg");
    if (!missingPhoto(path).empty()) return Bitmap();
    const std::string size = std::to_string(w) + "x" + std::to_string(h) + "!";
    return readWith({"convert", path, "-resize", size, "-depth", "8", "ppm:-"}).value_or(Bitmap());
}

Bitmap inverted(Bitmap b) {
    for (int y = 0; y < b.height(); ++y)
        for (size_t i = 0; i < b.stride(); ++i) b.row(y)[i] = uint8_t(255 - b.row(y)[i]);
    return b;
}

Bitmap withFourthBytes(const Bitmap& rgb) {
    Bitmap b = rgb.convertedTo(32);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) b.row(y)[4 * x + 3] = uint8_t(x * 5 + y * 3);
    return b;
}

struct Case {
    std::string name;
    std::function<Bitmap()> make;
};

std::vector<Case> pictures() {
    return {
        {"1x1", [] { return fewColours(1, 1, 1, 3); }},
        {"one row", [] { return noise(997, 1, 256, 5); }},
        {"one column", [] { return noise(1, 731, 256, 6); }},
        {"noise, every value", [] { return noise(257, 131, 256, 7); }},
        {"noise 64 levels", [] { return noise(201, 97, 64, 8); }},
        {"noise 24 levels", [] { return noise(173, 89, 24, 9); }},
        {"noise 13 levels", [] { return noise(123, 77, 13, 10); }},
        {"noise just past 2,049", [] { return noise(46, 45, 256, 11); }},
        {"noise just under 2,049", [] { return noise(45, 45, 256, 12); }},
        {"fits at two dropped bits", [] { return spreadInLowBits(100, 61, 1000, 22); }},
        {"gradient", [] { return gradientBitmap(300, 203); }},
        {"smooth", [] { return smoothPicture(333, 251); }},
        {"2 colours", [] { return fewColours(37, 29, 2, 13); }},
        {"200 colours", [] { return fewColours(389, 211, 200, 14); }},
        {"256 colours", [] { return fewColours(300, 100, 256, 15); }},
        {"257 colours", [] { return fewColours(301, 99, 257, 16); }},
        {"2,049 colours", [] { return fewColours(257, 63, 2049, 17); }},
        {"2,050 colours", [] { return fewColours(257, 63, 2050, 18); }},
        {"2,050 colours, the last one at the end", [] {
             Bitmap b = fewColours(2049, 3, 2049, 19);
             b.setPixel(2048, 2, Rgb{1, 2, 3});
             return b;
         }},
        {"tie, the first seen less frequent", [] { return ties(true); }},
        {"tie, equal counts", [] { return ties(false); }},
        {"32 bpp", [] { return withFourthBytes(smoothPicture(211, 143)); }},
        {"16 bpp", [] { return noise(150, 101, 256, 20).convertedTo(16); }},
        {"15 bpp", [] { return gradientBitmap(161, 121).convertedTo(15); }},
        {"8 bpp table", [] { return noise(151, 99, 256, 21).convertedTo(8); }},
        {"4 bpp table", [] { return smoothPicture(149, 91).convertedTo(4); }},
        {"1 bpp table", [] { return gradientBitmap(131, 67).convertedTo(1); }},
    };
}

} // namespace

TEST(GifWriterIdentity, ReductionIsThePlainMethods) {
    for (const Case& c : pictures()) {
        SCOPED_TRACE(c.name);
        const Bitmap picture = c.make();
        const Bitmap ours = reduceToPalette256(picture);
        const Bitmap plain = plainReduction(picture);
        ASSERT_EQ(ours.bpp(), plain.bpp());
        EXPECT_EQ(ours.palette(), plain.palette());
        EXPECT_EQ(firstDifference(ours, plain), "");
        bool sameIndices = true;
        for (int y = 0; y < plain.height() && sameIndices; ++y)
            for (int x = 0; x < plain.width() && sameIndices; ++x) sameIndices = ours.index(x, y) == plain.index(x, y);
        EXPECT_TRUE(sameIndices);
    }
}

TEST(GifWriterIdentity, FilesAreGiflibsForThePlainReduction) {
    enum class Mark { None, TableColour, OtherColour };
    struct Options {
        const char* name;
        bool interlace;
        Mark transparent;
    };
    for (const Case& c : pictures()) {
        const Bitmap picture = c.make();
        const Bitmap reduced = plainReduction(picture);
        for (Options o : {Options{"plain", false, Mark::None}, Options{"interlaced, transparent", true, Mark::TableColour},
                          Options{"transparent", false, Mark::TableColour},
                          Options{"interlaced, transparent colour not in the table", true, Mark::OtherColour}}) {
            SCOPED_TRACE(c.name + ", " + o.name);
            GifWriteOptions opt;
            opt.interlace = o.interlace;
            // The entry of the last row's first pixel, or a colour no table here holds.
            if (o.transparent == Mark::TableColour)
                opt.transparent = reduced.palette()[size_t(reduced.index(0, reduced.height() - 1))];
            if (o.transparent == Mark::OtherColour) opt.transparent = Rgb{1, 254, 3};
            EXPECT_EQ(encodeGif(picture, opt), giflibsFile(picture, opt));
        }
    }
}

// The rows are mapped on other threads while one codes: with no other
// thread to be had, the one left does both and writes the same file.
TEST(GifWriterIdentity, SameFileWithoutOtherThreads) {
    struct NoThreadStarts {
        NoThreadStarts() { parallel_testing::failThreadStartsAfter(0); }
        ~NoThreadStarts() { parallel_testing::failThreadStartsAfter(-1); }
    };
    const Bitmap picture = smoothPicture(701, 389);
    for (bool interlace : {false, true}) {
        SCOPED_TRACE(interlace ? "interlaced" : "plain");
        GifWriteOptions opt;
        opt.interlace = interlace;
        const Bytes expected = giflibsFile(picture, opt);
        const NoThreadStarts alone;
        EXPECT_EQ(encodeGif(picture, opt), expected);
    }
}

// A real photo, and its inversion as the export makes it, through every band
// and pass of a larger picture; ImageMagick reads the file we wrote.
TEST(GifWriterIdentity, RealPhotoIsByteForByteTheSame) {
    const Bitmap photo = realPhoto(960, 540);
    ASSERT_FALSE(photo.empty()) << missingPhoto(matePhoto("abstract/Elephants_3840x2160.jpg"));
    const Bitmap photos[2] = {photo, inverted(photo)};
    TempDir dir;
    for (bool interlace : {false, true})
        for (const Bitmap& p : photos) {
            SCOPED_TRACE(std::string(interlace ? "interlaced" : "plain") + (&p == &photos[0] ? "" : ", inverted"));
            GifWriteOptions opt;
            opt.interlace = interlace;
            const Bytes ours = encodeGif(p, opt);
            EXPECT_EQ(ours, giflibsFile(p, opt));
            writeFile(dir.file("photo.gif"), ours);
            EXPECT_EQ(firstDifference(readWithImageMagick(dir.file("photo.gif")).value_or(Bitmap()), plainReduction(p)),
                      "");
        }
}

// The two-step form maps any colour, also one the picture lacks, to the first
// entry of least distance.
TEST(GifWriterIdentity, AnyColourMapsToTheFirstNearestEntry) {
    for (const Case& c : pictures()) {
        const Bitmap picture = c.make();
        if (picture.hasPalette()) continue;
        SCOPED_TRACE(c.name);
        const PaletteReduction reduction(picture.toRgb24());
        const std::vector<Rgb>& table = reduction.palette();
        ASSERT_EQ(table, plainReduction(picture).palette());
        std::vector<uint8_t> row;
        for (int r = 0; r < 256; r += 15)
            for (int g = 0; g < 256; g += 5) {
                row.clear();
                for (int b = 0; b < 256; b += 5) row.insert(row.end(), {uint8_t(r), uint8_t(g), uint8_t(b)});
                std::vector<uint8_t> indices(row.size() / 3);
                reduction.mapRow(row.data(), indices.data(), int(indices.size()));
                for (size_t k = 0; k < indices.size(); ++k) {
                    const int b = int(k) * 5;
                    int best = 0, bestD = 1 << 30;
                    for (int i = 0; i < 256; ++i) {
                        const Rgb p = table[size_t(i)];
                        const int d = (p.r - r) * (p.r - r) + (p.g - g) * (p.g - g) + (p.b - b) * (p.b - b);
                        if (d < bestD) {
                            bestD = d;
                            best = i;
                        }
                    }
                    ASSERT_EQ(indices[k], best) << r << "," << g << "," << b;
                }
            }
    }
}
