// PNG reading and writing: round trips at every depth and option, the chunk
// layout of what we write (checked by parsing and inflating it ourselves, and by
// pngcheck and ImageMagick), the conversions of a PNG original, and refusal of
// broken files.
#include "picture/codecs.h"
#include "picture/picture.h"
#include "picture/png_writer.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>

using namespace tavorn;
using namespace tavorn::test;

namespace {

// One PNG chunk as chunksOf returns it: the four-letter type and the content, without the length
// and CRC around them.
struct Chunk {
    std::string type;
    Bytes data;
};

// Reads a big-endian value. The casts come before the shifts because a byte of 128 or more shifted
// by 24 would not fit a signed int.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Walks the chunks after the 8-byte signature. Each takes 12 bytes besides its data: length, type
// and CRC. An IHDR of 13 bytes at 8 therefore puts the next chunk at 33. Neither the CRC nor the
// length is checked, so this is meant for the output of our own writer.
std::vector<Chunk> chunksOf(const Bytes& png) {
    std::vector<Chunk> out;
    size_t pos = 8;
    while (pos + 12 <= png.size()) {
        uint32_t len = be32(&png[pos]);
        Chunk c;
        c.type.assign(reinterpret_cast<const char*>(&png[pos + 4]), 4);
        c.data.assign(png.begin() + long(pos) + 8, png.begin() + long(pos + 8 + len));
        out.push_back(std::move(c));
        pos += 12 + len;
    }
    return out;
}

// Inflates a whole zlib stream of unknown length. The buffer starts at 64 KiB and doubles whenever
// it is full, so inflate always has room to write. A result other than progress or the end of the
// stream throws, which covers truncated data and a wrong checksum.
Bytes inflateAll(const Bytes& z) {
    z_stream s{};
    inflateInit(&s);
    Bytes out(1 << 16);
    // The field is not const in a plain zlib build, but inflate does not write to its input.
    s.next_in = const_cast<Bytes::value_type*>(z.data());
    s.avail_in = uInt(z.size());
    size_t have = 0;
    for (;;) {
        if (have == out.size()) out.resize(out.size() * 2);
        s.next_out = out.data() + have;
        s.avail_out = uInt(out.size() - have);
        int r = inflate(&s, Z_NO_FLUSH);
        // Counts everything written so far, so the next round continues right after it.
        have = out.size() - s.avail_out;
        if (r == Z_STREAM_END) break;
        if (r != Z_OK) {
            // Releases zlib's state before throwing, since nothing else would do so.
            inflateEnd(&s);
            throw std::runtime_error("inflate failed");
        }
    }
    inflateEnd(&s);
    out.resize(have);
    return out;
}

// A PNG built chunk by chunk, for files our writer would never produce.
void putChunk(Bytes& png, const char* type, const Bytes& data) {
    auto put32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) png.push_back(uint8_t(v >> s));
    };
    put32(uint32_t(data.size()));
    // The CRC covers the type and the data but not the length, so its start is noted after the
    // length has been written.
    size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    put32(uint32_t(crc32(0, &png[start], uInt(png.size() - start))));
}

// Builds the 13 bytes of an IHDR. The two zeros are the compression and filter methods, the single
// values PNG defines. Nothing is validated, which lets the refusal tests declare impossible sizes
// and depths.
Bytes ihdr(uint32_t w, uint32_t h, int depth, int colorType, int interlace = 0) {
    Bytes d;
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) d.push_back(uint8_t(v >> s));
    d.push_back(uint8_t(depth));
    d.push_back(uint8_t(colorType));
    d.push_back(0);
    d.push_back(0);
    d.push_back(uint8_t(interlace));
    return d;
}

// rows: already packed samples without filter bytes.
Bytes makePng(const Bytes& header, const std::vector<Bytes>& rows, const Bytes& plte = {}, const Bytes& trns = {}) {
    // The parts are not checked against each other: a header may promise more rows than are given,
    // or a palette that is absent. Several tests depend on this to get a broken file whose CRCs
    // are still right.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putChunk(png, "IHDR", header);
    if (!plte.empty()) putChunk(png, "PLTE", plte);
    if (!trns.empty()) putChunk(png, "tRNS", trns);
    Bytes raw;
    for (const Bytes& r : rows) {
        // Filter type 0, so the row's bytes stand in the stream as given.
        raw.push_back(0);
        raw.insert(raw.end(), r.begin(), r.end());
    }
    // compressBound gives the largest possible result. compress then replaces zlen with the real
    // length, and the buffer is cut to it.
    uLongf zlen = compressBound(uLong(raw.size()));
    Bytes z(zlen);
    compress(z.data(), &zlen, raw.data(), uLong(raw.size()));
    z.resize(zlen);
    putChunk(png, "IDAT", z);
    putChunk(png, "IEND", {});
    return png;
}

// Gives a picture with a random palette and random indices, the same for the same seed. A new
// bitmap of these depths must already have a filled palette, as the modulo below divides by its
// size.
Bitmap randomIndexed(int w, int h, int bpp, uint32_t seed) {
    Bitmap b(w, h, bpp);
    std::mt19937 rng(seed);
    for (auto& c : b.palette()) c = Rgb{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setIndex(x, y, int(rng() % b.palette().size()));
    return b;
}

Bitmap randomAtDepth(int w, int h, int bpp, uint32_t seed) {
    if (bpp <= 8) return randomIndexed(w, h, bpp, seed);
    Bitmap b(w, h, bpp);
    std::mt19937 rng(seed);
    // Fills raw bytes, so bits that carry no colour at 15 or 32 bits are random as well. Such
    // pictures have to be compared by colour, not byte by byte.
    for (size_t i = 0; i < b.byteCount(); ++i) b.data()[i] = uint8_t(rng());
    return b;
}

} // namespace

// The sides 37 and 23 are not multiples of 8, so rows end inside a byte at 1 and 4 bits and the
// interlace passes come out uneven.
TEST(PngCodec, RoundTripsEveryDepthAndOption) {
    const PngFilter filters[] = {PngFilter::None, PngFilter::Sub, PngFilter::Up, PngFilter::Average, PngFilter::Paeth};
    for (int bpp : {1, 4, 8, 15, 16, 24, 32})
        for (bool interlace : {false, true})
            for (PngFilter f : filters)
                for (int level : {0, 6, 9}) {
                    SCOPED_TRACE("bpp " + std::to_string(bpp) + " interlace " + std::to_string(interlace) + " filter " +
                                 std::to_string(int(f)) + " level " + std::to_string(level));
                    // The seed leaves out filter and interlace, so those options are tried on the
                    // same picture.
                    Bitmap src = randomAtDepth(37, 23, bpp, uint32_t(bpp * 100 + level));
                    PngOptions opt;
                    opt.level = level;
                    opt.filter = f;
                    opt.interlace = interlace;
                    PngDecoded d = decodePng(encodePng(src, opt));
                    EXPECT_EQ(d.info.interlaced, interlace);
                    if (bpp <= 8) {
                        EXPECT_EQ(d.info.colorType, 3);
                        EXPECT_EQ(d.info.bitDepth, bpp);
                        EXPECT_EQ(d.bitmap, src); // same depth, palette and indices
                    } else {
                        // The depths above 8 are written as 8-bit RGB and come back as 24 bits, so
                        // the colours are compared instead of the bitmaps.
                        EXPECT_EQ(d.info.colorType, 2);
                        EXPECT_EQ(d.info.bitDepth, 8);
                        EXPECT_EQ(d.bitmap.bpp(), 24);
                        EXPECT_EQ(firstDifference(d.bitmap, src), "");
                    }
                    EXPECT_FALSE(d.bitmap.transparent);
                }
}

TEST(PngCodec, DefaultLayoutIsPaethOnEveryRowInSmallIdatChunksWithoutTrns) {
    // Large enough for several IDAT chunks even at level 9.
    Bitmap src = randomBitmap(300, 300, 7);
    Bytes png = encodePng(src, PngOptions{});
    auto chunks = chunksOf(png);
    ASSERT_FALSE(chunks.empty());
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks.back().type, "IEND");
    Bytes z;
    int idats = 0;
    for (const Chunk& c : chunks) {
        EXPECT_NE(c.type, "tRNS");
        if (c.type == "IDAT") {
            ++idats;
            EXPECT_LE(c.data.size(), 65535u);
            // The chunk borders mean nothing to zlib; the joined contents form one stream.
            z.insert(z.end(), c.data.begin(), c.data.end());
        }
    }
    EXPECT_GT(idats, 1);
    // zlib header: FLEVEL 3 means the slowest, best compression (level 9).
    ASSERT_GE(z.size(), 2u);
    EXPECT_EQ(z[1] >> 6, 3);
    Bytes raw = inflateAll(z);
    const size_t rowLen = 1 + 300 * 3;
    // Each row is a filter byte and 900 bytes of colour, so 300 rows make 901 * 300 = 270300
    // bytes.
    ASSERT_EQ(raw.size(), rowLen * 300);
    // The first byte of each row names its filter, and 4 is Paeth.
    for (size_t y = 0; y < 300; ++y) ASSERT_EQ(raw[y * rowLen], 4) << "row " << y;
}

// The option's numeric value must equal the filter byte in the file. At a width of 64 the rows
// take 32, 64 and 192 bytes with no partly used byte, so the row length is the stride plus one.
TEST(PngCodec, EachChosenFilterIsUsedOnEveryRow) {
    Bitmap src = gradientBitmap(64, 40);
    for (int f = 0; f <= 4; ++f)
        for (int bpp : {4, 8, 24}) {
            Bitmap pic = bpp == 24 ? src : randomIndexed(64, 40, bpp, 3);
            PngOptions opt;
            opt.filter = PngFilter(f);
            Bytes z;
            for (const Chunk& c : chunksOf(encodePng(pic, opt)))
                if (c.type == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
            Bytes raw = inflateAll(z);
            const size_t rowLen = 1 + Bitmap::strideFor(64, bpp);
            ASSERT_EQ(raw.size(), rowLen * 40);
            for (size_t y = 0; y < 40; ++y) ASSERT_EQ(raw[y * rowLen], f) << "filter " << f << " bpp " << bpp;
        }
}

TEST(PngCodec, IndependentReadersAgree) {
    if (!haveProgram("convert") || !haveProgram("pngcheck")) GTEST_SKIP() << "convert or pngcheck missing";
    TempDir dir;
    int n = 0;
    for (int bpp : {1, 4, 8, 16, 24, 32})
        for (bool interlace : {false, true}) {
            Bitmap src = randomAtDepth(29, 17, bpp, uint32_t(bpp));
            PngOptions opt;
            opt.interlace = interlace;
            std::string path = dir.file("p" + std::to_string(n++) + ".png");
            writeFile(path, encodePng(src, opt));
            std::string out;
            EXPECT_EQ(runProgram({"pngcheck", "-v", path}, &out), 0) << out;
            EXPECT_EQ(out.find("tRNS"), std::string::npos);
            if (interlace) {
                EXPECT_NE(out.find("interlaced"), std::string::npos) << out;
            }
            // A picture that ImageMagick cannot read makes value() throw, which also fails the
            // test.
            EXPECT_EQ(firstDifference(readWithImageMagick(path).value(), src), "");
        }
}

TEST(PngCodec, TransparentColourBecomesTrnsAsTheColourTypeDefinesIt) {
    // Palette: alpha 0 at every entry equal to the colour.
    Bitmap pal(4, 1, 4);
    // The colour 9, 9, 9 stands at entries 1 and 3, and both must become transparent.
    pal.palette() = {Rgb{1, 2, 3}, Rgb{9, 9, 9}, Rgb{40, 50, 60}, Rgb{9, 9, 9}};
    for (int x = 0; x < 4; ++x) pal.setIndex(x, 0, x);
    pal.transparent = Rgb{9, 9, 9};
    for (const Chunk& c : chunksOf(encodePng(pal, {})))
        if (c.type == "tRNS") {
            EXPECT_EQ(c.data, (Bytes{255, 0, 255, 0}));
        }
    PngDecoded d = decodePng(encodePng(pal, {}));
    // Checks that a colour was found before it is dereferenced, and so also that the tRNS chunk
    // was written.
    ASSERT_TRUE(d.bitmap.transparent);
    EXPECT_EQ(*d.bitmap.transparent, (Rgb{9, 9, 9}));

    // The chosen colour replaces the bitmap's; one the palette lacks gives no tRNS.
    PngOptions chosen;
    chosen.transparent = Rgb{40, 50, 60};
    EXPECT_EQ(*decodePng(encodePng(pal, chosen)).bitmap.transparent, (Rgb{40, 50, 60}));
    // One step away in red from the entry 40, 50, 60. The match must be exact; the nearest entry
    // is not good enough.
    chosen.transparent = Rgb{41, 50, 60};
    for (const Chunk& c : chunksOf(encodePng(pal, chosen))) EXPECT_NE(c.type, "tRNS");

    // RGB: the tRNS triple, 16 bits per sample.
    Bitmap rgb = gradientBitmap(8, 8);
    chosen.transparent = Rgb{200, 100, 50};
    // The comparison in the loop runs just when a tRNS chunk turns up, so the flag is needed to
    // notice its absence.
    bool found = false;
    for (const Chunk& c : chunksOf(encodePng(rgb, chosen)))
        if (c.type == "tRNS") {
            found = true;
            // Samples are big-endian, so each 8-bit value follows a zero byte.
            EXPECT_EQ(c.data, (Bytes{0, 200, 0, 100, 0, 50}));
        }
    EXPECT_TRUE(found);
    rgb.transparent = Rgb{1, 2, 3};
    EXPECT_EQ(*decodePng(encodePng(rgb, {})).bitmap.transparent, (Rgb{1, 2, 3}));
    // With a colour in both places, the one in the options wins.
    EXPECT_EQ(*decodePng(encodePng(rgb, chosen)).bitmap.transparent, (Rgb{200, 100, 50}));
}

TEST(PngCodec, OriginalsConvertToTheWorkingDepths) {
    // One foreign PNG and what decoding it must give: the working depth, the colours of the first
    // row from the left, and the transparent colour, if there is one.
    struct Case {
        const char* name;
        Bytes file;
        int bpp;
        std::vector<Rgb> expected; // first row's colours
        std::optional<Rgb> transparent;
    };
    // Packed samples start at the high bits: 0x1B is 00 01 10 11, the values 0 to 3, and 0x18
    // starts with 0, 1, 2. Samples of 16 bits come down to 8, so 0x8000 gives 128 and 0xABCD gives
    // 0xAB. Palette entries beyond the end of tRNS are opaque, as the third is in "palettetrns".
    // The interlaced case is a single pixel because makePng does not arrange passes, and one pixel
    // needs just one row.
    std::vector<Case> cases;
    // 2-bit grey: 4 bpp with a 4-entry grey table.
    cases.push_back({"grey2", makePng(ihdr(4, 1, 2, 0), {{0x1B}}), 4,
                     {{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}, {}});
    // 2-bit palette: 4 bpp, same table.
    cases.push_back({"palette2", makePng(ihdr(3, 1, 2, 3), {{0x18}}, {10, 20, 30, 40, 50, 60, 70, 80, 90}), 4,
                     {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}, {}});
    // 16-bit grey with a tRNS grey: 8 bpp, the tRNS scaled like the pixels.
    cases.push_back({"grey16", makePng(ihdr(2, 1, 16, 0), {{0xFF, 0xFF, 0x80, 0x00}}, {}, {0x80, 0x00}), 8,
                     {{255, 255, 255}, {128, 128, 128}}, Rgb{128, 128, 128}});
    // 16-bit RGB: 24 bpp.
    cases.push_back({"rgb16", makePng(ihdr(1, 1, 16, 2), {{0x12, 0x34, 0xAB, 0xCD, 0xFF, 0xFF}}), 24,
                     {{0x12, 0xAB, 0xFF}}, {}});
    // RGBA: alpha dropped.
    cases.push_back({"rgba", makePng(ihdr(2, 1, 8, 6), {{1, 2, 3, 0, 4, 5, 6, 255}}), 24, {{1, 2, 3}, {4, 5, 6}}, {}});
    // Grey with alpha: 8 bpp grey.
    cases.push_back({"greyalpha", makePng(ihdr(2, 1, 8, 4), {{7, 0, 200, 128}}), 8, {{7, 7, 7}, {200, 200, 200}}, {}});
    // RGB with a tRNS colour.
    cases.push_back({"rgbtrns", makePng(ihdr(1, 1, 8, 2), {{9, 8, 7}}, {}, {0, 9, 0, 8, 0, 7}), 24, {{9, 8, 7}},
                     Rgb{9, 8, 7}});
    // Palette tRNS with one fully transparent entry (and a half-transparent one, dropped).
    cases.push_back({"palettetrns", makePng(ihdr(3, 1, 8, 3), {{0, 1, 2}}, {1, 1, 1, 2, 2, 2, 3, 3, 3}, {128, 0}), 8,
                     {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, Rgb{2, 2, 2}});
    // 1-bit grey.
    cases.push_back({"grey1", makePng(ihdr(2, 1, 1, 0), {{0x40}}), 1, {{0, 0, 0}, {255, 255, 255}}, {}});
    // Interlaced 8-bit grey.
    cases.push_back({"grey8i", makePng(ihdr(1, 1, 8, 0, 1), {{77}}), 8, {{77, 77, 77}}, {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngDecoded d = decodePng(c.file);
        EXPECT_EQ(d.bitmap.bpp(), c.bpp);
        for (size_t x = 0; x < c.expected.size(); ++x) EXPECT_EQ(d.bitmap.pixel(int(x), 0), c.expected[x]) << x;
        EXPECT_EQ(d.bitmap.transparent, c.transparent);
        // The working picture made by writing and reading again keeps all of it.
        PngDecoded again = decodePng(encodePng(d.bitmap, {}));
        EXPECT_EQ(again.bitmap.bpp(), c.bpp);
        EXPECT_EQ(again.bitmap.transparent, c.transparent);
        EXPECT_EQ(firstDifference(again.bitmap, d.bitmap), "");
    }
}

TEST(PngCodec, BrokenFilesAreRefused) {
    Bytes good = encodePng(randomBitmap(40, 40, 1), {});
    auto refuses = [](const Bytes& b) { EXPECT_THROW(decodePng(b), PictureError); };
    refuses({});
    refuses(Bytes(good.begin(), good.begin() + 5));
    // IHDR ends at byte 33, so 20 cuts inside it and 40 inside the header of the next chunk. IEND
    // takes 12 bytes, so the last cut removes it together with one byte of the CRC before it.
    for (size_t cut : {size_t(20), size_t(40), good.size() / 2, good.size() - 13}) {
        SCOPED_TRACE(cut);
        refuses(Bytes(good.begin(), good.begin() + long(cut)));
    }
    Bytes badSig = good;
    badSig[1] = 'Q';
    refuses(badSig);
    Bytes badCrc = good;
    // Skips the signature (8), the length and type (8) and the data (13) to reach the first CRC
    // byte at 29.
    badCrc[8 + 8 + 13] ^= 1; // IHDR's CRC
    refuses(badCrc);
    // Index 2 of a 2-entry palette.
    refuses(makePng(ihdr(2, 1, 8, 3), {{0, 2}}, {0, 0, 0, 255, 255, 255}));
    // Impossible dimensions, refused before any allocation.
    refuses(makePng(ihdr(100000, 100000, 8, 0), {{0}}));
    // Each side is smaller than in the case above, but at three bytes a pixel the picture would
    // still need 1.2 GB.
    refuses(makePng(ihdr(20000, 20000, 8, 2), {{0, 0, 0}}));
    refuses(makePng(ihdr(0, 5, 8, 0), {{0}}));
    // Bad colour type / depth pair.
    refuses(makePng(ihdr(1, 1, 4, 2), {{0, 0, 0}}));
    // Palette image without PLTE.
    refuses(makePng(ihdr(1, 1, 8, 3), {{0}}));
    // Too little image data for the declared size.
    refuses(makePng(ihdr(10, 10, 8, 0), {{0}}));
}

// A default Bitmap has no pixels, and PNG does not allow a width or height of zero.
TEST(PngCodec, EmptyBitmapIsRefused) { EXPECT_THROW(encodePng(Bitmap(), {}), PictureError); }

// ---- The parallel writer: segments, Adam7 passes, zlib header, determinism ----

namespace {

// Joins the IDAT contents into the one zlib stream they carry, checking the size limit of each
// chunk on the way.
Bytes idatData(const Bytes& png) {
    Bytes z;
    for (const Chunk& c : chunksOf(png))
        if (c.type == "IDAT") {
            EXPECT_LE(c.data.size(), 65535u);
            z.insert(z.end(), c.data.begin(), c.data.end());
        }
    return z;
}

// A photo-like picture: smooth with some noise, so every level compresses differently.
Bitmap noisyGradient(int w, int h, uint32_t seed) {
    // The values wrap at 256, so wide pictures repeat the gradient. The noise touches just the low
    // bits of two channels, which leaves something to compress without making it trivial. The seed
    // fixes the result.
    Bitmap b(w, h, 24);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b.row(y) + 3 * x;
            p[0] = uint8_t(x + int(rng() % 8));
            p[1] = uint8_t(y * 2 + int(rng() % 4));
            p[2] = uint8_t((x ^ y) & 0xF0);
        }
    return b;
}

} // namespace

TEST(PngWriter, ZlibStreamOfManySegmentsInflatesToTheInput) {
    std::mt19937 rng(5);
    Bytes data(200000);
    // Out of each 251 bytes, 120 are random values from 0 to 3 and the rest follow a formula, so
    // the data has both noisy and regular stretches.
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i % 251 < 120 ? rng() % 4 : i * 7 / 3);
    // Segments smaller than, equal to and larger than the 32 KiB window, and a tail.
    for (size_t seg : {size_t(1000), size_t(32768), size_t(40000), size_t(1) << 20})
        for (int level : {0, 1, 6, 9}) {
            SCOPED_TRACE("segment " + std::to_string(seg) + " level " + std::to_string(level));
            // The braces hold the segment size and the number of threads. 200000 bytes make 200
            // segments of 1000, or six of 32768 with a tail of 3392, or five of 40000. The largest
            // size leaves a single segment.
            Bytes z = deflate::zlibCompress(data, level, {seg, 3});
            EXPECT_EQ(inflateAll(z), data); // a wrong adler32 fails here
        }
    // A wrong adler32 is noticed by the check above.
    Bytes z = deflate::zlibCompress(data, 9, {40000, 2});
    // The last four bytes of a zlib stream are its adler32, so this spoils the checksum and leaves
    // the compressed data whole.
    z.back() ^= 1;
    EXPECT_THROW(inflateAll(z), std::runtime_error);
    // One byte, and compressing more than one segment lands close to one stream.
    EXPECT_EQ(inflateAll(deflate::zlibCompress(Bytes{42}, 9, {1, 2})), Bytes{42});
    const size_t one = deflate::zlibCompress(data, 9, {size_t(1) << 20, 1}).size();
    const size_t many = deflate::zlibCompress(data, 9, {40000, 2}).size();
    // Cutting the data into five segments may cost at most one percent in size against a single
    // stream.
    EXPECT_LT(double(many), double(one) * 1.01);
}

TEST(PngWriter, MultiSegmentFilesReadBackExactly) {
    TempDir dir;
    const bool tools = haveProgram("convert") && haveProgram("pngcheck");
    int n = 0;
    for (int bpp : {4, 8, 24, 32})
        for (bool interlace : {false, true}) {
            SCOPED_TRACE("bpp " + std::to_string(bpp) + " interlace " + std::to_string(interlace));
            Bitmap src = bpp >= 24 ? noisyGradient(301, 211, uint32_t(bpp)) : randomIndexed(301, 211, bpp, 9);
            // The noisy picture is made at 24 bits, so the 32-bit case is converted from it.
            if (bpp == 32) src = src.convertedTo(32);
            PngOptions opt;
            opt.interlace = interlace;
            // About twenty segments of 8,000 bytes, on three threads.
            Bytes png = pngwriter::encodePng(src, opt, {8000, 3});
            // A segment size far above the picture's data keeps it in one piece, giving a
            // reference made without any joins.
            Bytes single = pngwriter::encodePng(src, opt, {size_t(1) << 30, 1});
            // The same filtered rows as one stream, through zlib's inflate.
            EXPECT_EQ(inflateAll(idatData(png)), inflateAll(idatData(single)));
            PngDecoded d = decodePng(png);
            if (bpp <= 8) {
                EXPECT_EQ(d.bitmap, src);
            } else {
                EXPECT_EQ(firstDifference(d.bitmap, src), "");
            }
            // Without the tools the checks above still count, so the test goes on instead of
            // skipping.
            if (!tools) continue;
            std::string path = dir.file("m" + std::to_string(n++) + ".png");
            writeFile(path, png);
            std::string out;
            EXPECT_EQ(runProgram({"pngcheck", path}, &out), 0) << out;
            EXPECT_EQ(firstDifference(readWithImageMagick(path).value(), src), "");
        }
}

TEST(PngWriter, PictureOfSeveralDefaultSegmentsReadsBackExactly) {
    // About 2.4 MB of filtered rows: three segments of the size the program uses.
    Bitmap src = noisyGradient(1000, 800, 11);
    Bytes png = encodePng(src, PngOptions{});
    // The exact length shows that no row is lost or doubled where segments meet.
    EXPECT_EQ(inflateAll(idatData(png)).size(), size_t(800) * (1 + 1000 * 3));
    EXPECT_EQ(firstDifference(decodePng(png).bitmap, src), "");
}

TEST(PngWriter, Adam7SkipsEmptyPassesOfTinyPictures) {
    TempDir dir;
    const bool tools = haveProgram("convert") && haveProgram("pngcheck");
    // Each row gives a pass's first column, first row, column step and row step, in the order PNG
    // defines for Adam7.
    static const int pass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                   {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    int n = 0;
    for (auto [w, h] : {std::pair{1, 1}, {2, 3}, {9, 9}, {1, 9}, {9, 1}, {5, 2}})
        for (int bpp : {1, 4, 8, 24}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " bpp " + std::to_string(bpp));
            Bitmap src = randomAtDepth(w, h, bpp, uint32_t(w * 31 + h + bpp));
            PngOptions opt;
            opt.interlace = true;
            // Average uses the bytes to the left and above, so small passes test the edges, where
            // these are missing and count as zero.
            opt.filter = PngFilter::Average;
            Bytes png = encodePng(src, opt);
            // Rows only for passes that have pixels, each with its filter byte.
            const int bits = bpp == 24 ? 24 : bpp;
            size_t expected = 0;
            for (const auto& p : pass) {
                // The size is rounded up: with w = 5 the second pass has (5 - 4 + 8 - 1) / 8 = 1
                // column, and with w = 1 it has 4 / 8 = 0.
                const int pw = (w - p[0] + p[2] - 1) / p[2], ph = (h - p[1] + p[3] - 1) / p[3];
                // A pass that lacks columns or rows adds nothing, not even filter bytes. A single
                // 1-bit pixel adds 2 bytes: the filter and one byte rounded up from one bit.
                if (pw > 0 && ph > 0) expected += size_t(ph) * (1 + (size_t(pw) * size_t(bits) + 7) / 8);
            }
            Bytes raw = inflateAll(idatData(png));
            EXPECT_EQ(raw.size(), expected);
            PngDecoded d = decodePng(png);
            EXPECT_TRUE(d.info.interlaced);
            if (bpp <= 8) {
                EXPECT_EQ(d.bitmap, src);
            } else {
                EXPECT_EQ(firstDifference(d.bitmap, src), "");
            }
            if (!tools) continue;
            std::string path = dir.file("a" + std::to_string(n++) + ".png");
            writeFile(path, png);
            std::string out;
            EXPECT_EQ(runProgram({"pngcheck", path}, &out), 0) << out;
            EXPECT_EQ(firstDifference(readWithImageMagick(path).value(), src), "");
        }
}

TEST(PngWriter, EveryLevelGetsItsZlibHeader) {
    Bitmap src = noisyGradient(120, 90, 1);
    // The two-bit level hint zlib puts in its header: 0 for levels 0 and 1, 1 for 2 to 5, 2 for 6,
    // and 3 from 7 upwards.
    const int flevel[10] = {0, 0, 1, 1, 1, 1, 2, 3, 3, 3};
    for (int level = 0; level <= 9; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        PngOptions opt;
        opt.level = level;
        Bytes z = idatData(pngwriter::encodePng(src, opt, {5000, 2}));
        // Three bytes are needed: the two of the zlib header and the first of the deflate data,
        // read below for level 0.
        ASSERT_GE(z.size(), 3u);
        EXPECT_EQ(z[0], 0x78);               // deflate, 32 KiB window
        EXPECT_EQ(z[1] >> 6, flevel[level]);
        // zlib picks the low bits of the second byte so that both together divide by 31. For level
        // 9 that is 0x78DA = 30938 = 31 * 998.
        EXPECT_EQ((z[0] * 256 + z[1]) % 31, 0);
        EXPECT_EQ(z[1] & 0x20, 0);           // no preset dictionary
        if (level == 0) {
            // Bits 1 and 2 of the first deflate byte give the block type, after the bit that marks
            // the last block. Type 0 means stored.
            EXPECT_EQ((z[2] >> 1) & 3, 0) << "level 0 must be stored blocks";
        }
        EXPECT_EQ(inflateAll(z).size(), size_t(90) * (1 + 120 * 3));
    }
}

TEST(PngWriter, SameInputGivesTheSameBytesWhateverTheThreads) {
    Bitmap src = noisyGradient(257, 199, 3);
    for (bool interlace : {false, true}) {
        PngOptions opt;
        opt.interlace = interlace;
        // One thread sets the reference. The segment size must stay the same in the runs below,
        // since it does affect the bytes, while the number of threads must not.
        const Bytes first = pngwriter::encodePng(src, opt, {10000, 1});
        // Each count runs three times because the order in which threads finish can change from
        // run to run. A writer that joined segments in that order might pass once by luck.
        for (unsigned threads : {0u, 2u, 5u})
            for (int run = 0; run < 3; ++run)
                EXPECT_EQ(pngwriter::encodePng(src, opt, {10000, threads}), first) << threads << " threads";
        // The entry point with default settings must repeat itself too.
        EXPECT_EQ(encodePng(src, opt), encodePng(src, opt));
    }
}
