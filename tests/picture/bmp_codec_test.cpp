/*
 * Checks the BMP encoder and decoder against each other, against ImageMagick and against files
 * written out byte by byte. The hand-made files come mostly from BmpBuilder, whose calls must
 * follow the file's layout: constructor, then masks or colours, pixelsStart(), pixel bytes and
 * finish(). Their decoded pixels are compared with literal rows or colours, top row first. The
 * error cases mostly change one field of a file that decodes, and each must end in a PictureError.
 * The last test goes through Picture and a file on disk instead of calling the codec directly.
 */
#include "picture/bmp_pcx_testing.h"
#include "picture/picture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tavorn;
using namespace tavorn::test;

namespace {

// Little-endian, as BMP stores its numbers. The casts come before the shifts so that a top byte of
// 0x80 or more does not land in the sign bit of an int. The caller must make sure that i + 3 is
// inside the file.
uint32_t at32(const Bytes& b, size_t i) { return uint32_t(b[i]) | uint32_t(b[i + 1]) << 8 | uint32_t(b[i + 2]) << 16 | uint32_t(b[i + 3]) << 24; }
uint16_t at16(const Bytes& b, size_t i) { return uint16_t(b[i] | b[i + 1] << 8); }

// File header plus a 40-byte info header; pixel offset filled in by finish().
struct BmpBuilder {
    // Open to the tests, which append masks and pixel data to it and patch header fields in place.
    ByteWriter w;
    // Writes 14 + 40 = 54 bytes. The tests patch by offset: data offset at 10, header size at 14,
    // width at 18, height at 22, planes at 26, depth at 28, compression at 30, colour count at 46.
    // A negative height keeps its bit pattern through the cast and means rows stored top first.
    BmpBuilder(int32_t width, int32_t height, int bpp, uint32_t compression, uint32_t clrUsed = 0) {
        w.raw({'B', 'M'}).u32(0).u32(0).u32(0);
        w.u32(40).u32(uint32_t(width)).u32(uint32_t(height)).u16(1).u16(unsigned(bpp)).u32(compression).u32(0)
            .u32(0).u32(0).u32(clrUsed).u32(0);
    }
    // Four bytes per entry, blue first. The header's count is not touched, so clrUsed in the
    // constructor has to agree with the list.
    BmpBuilder& colours(std::initializer_list<Rgb> cs) {
        for (Rgb c : cs) w.u8(c.b).u8(c.g).u8(c.r).u8(0);
        return *this;
    }
    // Records the current length as the pixel offset, so it belongs after masks and colours and
    // before the first pixel byte. With four colours that is 54 + 16 = 70.
    BmpBuilder& pixelsStart() {
        w.set32(10, uint32_t(w.bytes.size()));
        return *this;
    }
    Bytes finish() {
        w.set32(2, uint32_t(w.bytes.size()));
        return w.bytes;
    }
};

const std::vector<Rgb> kFour = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

} // namespace

TEST(BmpCodec, RoundTripsEveryDepthAndOddWidths) {
    // The widths fall on and beside byte and padding boundaries. At 1 bpp, 33 pixels need 5 bytes
    // and the row is padded to 8. Depths 15 and 16 both take two bytes a pixel, yet must come back
    // as different depths.
    for (int bpp : {1, 4, 8, 15, 16, 24, 32})
        for (int w : {1, 3, 7, 8, 33})
            for (int h : {1, 5}) {
                SCOPED_TRACE(std::to_string(bpp) + " bpp " + std::to_string(w) + "x" + std::to_string(h));
                Bitmap b = paletteTestBitmap(w, h, bpp, uint32_t(bpp * 100 + w * 7 + h));
                Bytes file = encodeBmp(b);
                EXPECT_EQ(file.size(), at32(file, 2));
                Bitmap back = decodeBmp(file);
                EXPECT_EQ(back.bpp(), bpp);
                EXPECT_EQ(back.palette(), b.palette());
                EXPECT_EQ(firstDifference(back, b), "");
                EXPECT_TRUE(back == b); // the 32 bpp fourth byte too
            }
}

TEST(BmpCodec, ShortColourTableIsWrittenWithItsCount) {
    Bitmap b = fromRows(3, 2, 8, {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}}, {{0, 1, 2}, {2, 1, 0}});
    Bytes file = encodeBmp(b);
    // A count of 0 would mean the full 256 entries at this depth, so a table of three has to state
    // its size, and the pixels start right behind it at byte 66.
    EXPECT_EQ(at32(file, 46), 3u);
    EXPECT_EQ(at32(file, 10), 14u + 40 + 3 * 4);
    EXPECT_TRUE(decodeBmp(file) == b);
}

TEST(BmpCodec, ReadsWhatImageMagickWrites) {
    if (!haveProgram("convert")) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    writeFile(dir.file("src.bmp"), encodeBmp(gradientBitmap(31, 17)));
    // For the 24-bit cases bpp is the exact depth expected; for the palette cases it is an upper
    // limit, since a file with few colours may be written at a smaller depth.
    struct Case { const char* name; std::vector<std::string> options; int bpp; };
    const Case cases[] = {
        {"rle8", {"-type", "Palette", "-colors", "40", "-compress", "RLE"}, 8},
        {"bmp3-24", {"-define", "bmp:format=bmp3", "-type", "TrueColor"}, 24},
        {"bmp2-core", {"-define", "bmp:format=bmp2", "-type", "Palette", "-colors", "12"}, 4},
        {"v5-24", {"-type", "TrueColor"}, 24},
        {"palette8", {"-type", "Palette", "-colors", "200"}, 8},
        {"bilevel", {"-type", "Bilevel"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(std::string(c.name) + ".bmp");
        std::vector<std::string> argv = {"convert", dir.file("src.bmp")};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(path);
        ASSERT_EQ(runProgram(argv), 0);
        Bitmap ours = decodeBmp(readFile(path));
        // ImageMagick reads its own file back as the reference, so colours it reduced while
        // writing do not count as our errors.
        auto theirs = readWithImageMagick(path);
        ASSERT_TRUE(theirs);
        EXPECT_EQ(firstDifference(ours, *theirs), "");
        if (c.bpp == 24) {
            EXPECT_EQ(ours.bpp(), 24);
        } else {
            EXPECT_LE(ours.bpp(), c.bpp);
        }
    }
}

TEST(BmpFixtures, Rle8WithDeltaAndEndOfLine) {
    // 6x4, bottom-up. Bottom row: run of three 1s, absolute 1 2 3 (padded), end of
    // line; a delta of (2, 1) skips the second row from the bottom; run of two 3s;
    // end of line; absolute 3 2 1 0 2 (padded) on the top row; end of bitmap.
    BmpBuilder b(6, 4, 8, 1, 4);
    b.colours({kFour[0], kFour[1], kFour[2], kFour[3]}).pixelsStart();
    b.w.raw({3, 1, 0, 3, 1, 2, 3, 0, /*eol*/ 0, 0, /*delta*/ 0, 2, 2, 1, 2, 3, 0, 0, 0, 5, 3, 2, 1, 0, 2, 0, 0, 1});
    Bitmap got = decodeBmp(b.finish());
    // Rows are listed top first, the reverse of the stored order. Pixels that the delta or an
    // early end of line passes over are expected as index 0.
    Bitmap want = fromRows(6, 4, 8, kFour,
                           {{3, 2, 1, 0, 2, 0}, {0, 0, 3, 3, 0, 0}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 2, 3}});
    EXPECT_EQ(got.bpp(), 8);
    EXPECT_TRUE(got == want) << firstDifference(got, want);
}

TEST(BmpFixtures, Rle4RunsAndAbsoluteMode) {
    // 5x2: bottom row "run 5 of (1,2) alternating"; top row absolute 3 nibbles then run 2 of 3.
    BmpBuilder b(5, 2, 4, 2, 4);
    b.colours({kFour[0], kFour[1], kFour[2], kFour[3]}).pixelsStart();
    // Three absolute nibbles fill two bytes, 0x32 and 0x10, with the last nibble unused. Two is
    // already an even number of bytes, so no pad byte follows, unlike the absolute runs in the
    // RLE8 test.
    b.w.raw({5, 0x12, 0, 0, 0, 3, 0x32, 0x10, 2, 0x33, 0, 1});
    Bitmap got = decodeBmp(b.finish());
    Bitmap want = fromRows(5, 2, 4, kFour, {{3, 2, 1, 3, 3}, {1, 2, 1, 2, 1}});
    EXPECT_TRUE(got == want) << firstDifference(got, want);
}

TEST(BmpFixtures, RunIntoTheRowPaddingIsDropped) {
    // Width 3: a run of 4 fills the pad pixel too, as ImageMagick writes odd widths.
    BmpBuilder b(3, 1, 8, 1, 4);
    b.colours({kFour[0], kFour[1], kFour[2], kFour[3]}).pixelsStart();
    // The row of 3 is padded to 4 bytes, which is why 4 still fits. At width 4 there is no
    // padding, and the run of 5 among the error cases must be refused.
    b.w.raw({4, 2, 0, 1});
    Bitmap got = decodeBmp(b.finish());
    EXPECT_TRUE(got == fromRows(3, 1, 8, kFour, {{2, 2, 2}}));
}

TEST(BmpFixtures, TopDownAndBottomUp24) {
    for (bool topDown : {false, true}) {
        BmpBuilder b(2, 2, 24, 0);
        b.pixelsStart();
        // First stored row: blue, green; second: red, white (rows padded to 8 bytes).
        b.w.raw({255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0});
        // Patches the height alone, so the same pixel bytes are read in both directions.
        b.w.set32(22, uint32_t(topDown ? -2 : 2));
        Bitmap got = decodeBmp(b.finish());
        // The image row where the first stored row belongs: 0 when top-down, otherwise 1, the
        // bottom of two.
        int first = topDown ? 0 : 1;
        EXPECT_EQ(got.pixel(0, first), (Rgb{0, 0, 255}));
        EXPECT_EQ(got.pixel(1, first), (Rgb{0, 255, 0}));
        EXPECT_EQ(got.pixel(0, 1 - first), (Rgb{255, 0, 0}));
        EXPECT_EQ(got.pixel(1, 1 - first), (Rgb{255, 255, 255}));
    }
}

TEST(BmpFixtures, OldCoreHeaderWithThreeByteTable) {
    ByteWriter w;
    w.raw({'B', 'M'}).u32(0).u32(0).u32(14 + 12 + 2 * 3);
    // The 12-byte header has 16-bit sizes and no colour count, so the table length follows from
    // the depth: 1 bpp gives 2 entries of 3 bytes. The file size field stays 0 here, and the
    // decoder has to accept that.
    w.u32(12).u16(3).u16(2).u16(1).u16(1);
    w.raw({0, 0, 255, 255, 255, 0}); // red, cyan (B,G,R)
    w.raw({0xA0, 0, 0, 0, 0x40, 0, 0, 0}); // bottom: 1 0 1; top: 0 1 0
    Bitmap got = decodeBmp(w.bytes);
    Bitmap want = fromRows(3, 2, 1, {{255, 0, 0}, {0, 255, 255}}, {{0, 1, 0}, {1, 0, 1}});
    EXPECT_TRUE(got == want) << firstDifference(got, want);
}

TEST(BmpFixtures, SixteenAndThirtyTwoBitLayouts) {
    struct Case {
        const char* name;
        int bpp;
        uint32_t compression;
        std::vector<uint32_t> masks;
        uint32_t value;
        int outBpp;
        Rgb colour;
    };
    // Channels are scaled to the full 0 to 255 range: blue 16 of 31 becomes 0x84, green 1 of 63
    // becomes 4, and 0x200 of 10 bits becomes 128. The 555, 565 and plain 32-bit layouts keep a
    // depth of their own; other masks are converted to 24 bpp.
    const Case cases[] = {
        {"555 plain", 16, 0, {}, 0x7C00 | 0x10, 15, {255, 0, 0x84}},
        {"555 fields", 16, 3, {0x7C00, 0x03E0, 0x001F}, 0x03E0, 15, {0, 255, 0}},
        {"565 fields", 16, 3, {0xF800, 0x07E0, 0x001F}, 0xF800 | 0x0020, 16, {255, 4, 0}},
        {"444 fields", 16, 3, {0x0F00, 0x00F0, 0x000F}, 0x0F80, 24, {255, 0x88, 0}},
        {"32 plain", 32, 0, {}, 0xAA123456, 32, {0x12, 0x34, 0x56}},
        {"32 fields std", 32, 3, {0xFF0000, 0xFF00, 0xFF}, 0x00123456, 32, {0x12, 0x34, 0x56}},
        {"32 fields rgba", 32, 3, {0xFF000000, 0xFF0000, 0xFF00}, 0x12345600, 24, {0x12, 0x34, 0x56}},
        {"32 fields 10-bit", 32, 3, {0x3FF00000, 0xFFC00, 0x3FF}, 0x3FF00000 | (0x200u << 10), 24, {255, 128, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpBuilder b(1, 1, c.bpp, c.compression);
        // With a 40-byte header the masks stand between header and pixels, so they must be written
        // before pixelsStart(), which then records 54 + 12 = 66.
        for (uint32_t m : c.masks) b.w.u32(m);
        b.pixelsStart();
        // One 16-bit pixel takes 2 bytes; the extra zero word pads the row to 4.
        if (c.bpp == 16) b.w.u16(c.value).u16(0);
        else b.w.u32(c.value);
        Bitmap got = decodeBmp(b.finish());
        EXPECT_EQ(got.bpp(), c.outBpp);
        EXPECT_EQ(got.pixel(0, 0), c.colour);
        if (c.outBpp == 32) {
            // The byte outside the three colours is kept as stored: 0xAA for the plain case.
            EXPECT_EQ(got.row(0)[3], uint8_t(c.value >> 24));
        }
    }
}

TEST(BmpFixtures, MasksInsideALongerHeader) {
    // A 56-byte header holds the masks itself.
    ByteWriter w;
    w.raw({'B', 'M'}).u32(0).u32(0).u32(14 + 56);
    w.u32(56).u32(1).u32(1).u16(1).u16(16).u32(3).u32(0).u32(0).u32(0).u32(0).u32(0);
    // Red, green and blue masks and a fourth of zero fill bytes 40 to 55 of the header. Pixels
    // follow at once at 70, so a decoder looking for masks behind the header would take pixel data
    // for them.
    w.u32(0xF800).u32(0x07E0).u32(0x001F).u32(0);
    w.u16(0x001F).u16(0);
    Bitmap got = decodeBmp(w.bytes);
    EXPECT_EQ(got.bpp(), 16);
    EXPECT_EQ(got.pixel(0, 0), (Rgb{0, 0, 255}));
}

TEST(BmpErrors, MalformedFilesAreRefused) {
    // Two rows of 4 pixels need no padding, so the file is 54 + 8 + 8 = 70 bytes and its last byte
    // is a pixel. Several cases below rely on that.
    auto valid = [] {
        BmpBuilder b(4, 2, 8, 0, 2);
        b.colours({{0, 0, 0}, {255, 255, 255}}).pixelsStart();
        b.w.raw({0, 1, 0, 1, 1, 0, 1, 0});
        return b.finish();
    };
    // If the unchanged file were refused too, the cases built from it would prove nothing.
    ASSERT_NO_THROW(decodeBmp(valid()));
    // The data is written as given, with no end mark added, so a case can stop in the middle of a
    // code.
    auto rle8 = [](std::initializer_list<unsigned> data, int32_t height = 2) {
        BmpBuilder b(4, height, 8, 1, 2);
        b.colours({{0, 0, 0}, {255, 255, 255}}).pixelsStart();
        b.w.raw(data);
        return b.finish();
    };
    struct Case { const char* name; Bytes bytes; };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"signature", [&] { Bytes b = valid(); b[0] = 'P'; return b; }()});
    cases.push_back({"truncated pixels", [&] { Bytes b = valid(); b.resize(b.size() - 3); return b; }()});
    cases.push_back({"truncated header", [&] { Bytes b = valid(); b.resize(30); return b; }()});
    cases.push_back({"bad palette index", [&] { Bytes b = valid(); b.back() = 7; return b; }()});
    // The two bytes read 0x0101, a count of 257, one more than 8 bits can index.
    cases.push_back({"palette bigger than depth", [&] { Bytes b = valid(); b[46] = 1; b[47] = 1; return b; }()});
    cases.push_back({"huge", [&] { Bytes b = valid(); b[18] = 0xFF; b[19] = 0xFF; b[20] = 0xFF; b[21] = 0x7F; return b; }()});
    cases.push_back({"zero width", [&] { Bytes b = valid(); std::memset(&b[18], 0, 4); return b; }()});
    cases.push_back({"negative width", [&] { Bytes b = valid(); std::memset(&b[18], 0xFF, 4); return b; }()});
    // Width and height both become 0x7530, which is 30000. Neither is extreme alone, but together
    // they ask for 900 million pixels.
    cases.push_back({"pixel overflow", [&] { Bytes b = valid(); b[18] = 0x30; b[19] = 0x75; b[22] = 0x30; b[23] = 0x75; return b; }()});
    cases.push_back({"2 bpp", [&] { Bytes b = valid(); b[28] = 2; return b; }()});
    cases.push_back({"header size", [&] { Bytes b = valid(); b[14] = 41; return b; }()});
    cases.push_back({"offset past end", [&] { Bytes b = valid(); b[10] = 0xFF; b[11] = 0xFF; return b; }()});
    cases.push_back({"offset inside header", [&] { Bytes b = valid(); b[10] = 20; return b; }()});
    cases.push_back({"planes", [&] { Bytes b = valid(); b[26] = 2; return b; }()});
    cases.push_back({"rle8 run past row", rle8({5, 1, 0, 1})});
    cases.push_back({"rle8 absolute past row", rle8({0, 6, 1, 1, 1, 1, 1, 1, 0, 1})});
    // Two end-of-line codes use up both rows, so the run that follows would start on a third.
    cases.push_back({"rle8 rows past image", rle8({0, 0, 0, 0, 4, 1, 0, 1})});
    cases.push_back({"rle8 delta past image", rle8({0, 2, 0, 5, 0, 1})});
    // Ends on the escape byte, without the byte that says what it means.
    cases.push_back({"rle8 truncated", rle8({4, 1, 0})});
    cases.push_back({"rle8 absolute truncated", rle8({0, 4, 1})});
    cases.push_back({"rle8 bad index", rle8({4, 9, 0, 1})});
    // Negative height with RLE: compressed data has to be stored bottom-up.
    cases.push_back({"rle8 top-down", rle8({4, 1, 0, 1}, -2)});
    cases.push_back({"rle4 on 8 bits", [&] { Bytes b = rle8({4, 1, 0, 1}); b[30] = 2; return b; }()});
    cases.push_back({"bitfields on 8 bits", [&] { Bytes b = valid(); b[30] = 3; return b; }()});
    cases.push_back({"unknown compression", [&] { Bytes b = valid(); b[30] = 4; return b; }()});
    // The first mask, 0xF0F0, has a gap between its set bits, so it describes no single channel.
    cases.push_back({"broken mask", [] {
        BmpBuilder b(1, 1, 16, 3);
        b.w.u32(0xF0F0).u32(0x0F00).u32(0x000F);
        b.pixelsStart();
        b.w.u32(0);
        return b.finish();
    }()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            decodeBmp(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const PictureError& e) {
            EXPECT_GT(std::strlen(e.what()), 10u);
        }
    }
}

TEST(BmpPicture, LoadsAsTheBitmapKind) {
    TempDir dir;
    Bitmap b = paletteTestBitmap(5, 4, 4, 3);
    // The upper-case extension has to be recognised as well.
    writeFile(dir.file("x.BMP"), encodeBmp(b));
    Picture p = Picture::load(dir.file("x.BMP"));
    EXPECT_EQ(PictureKindName(p), "Bitmap");
    EXPECT_EQ(p.width(), 5);
    EXPECT_EQ(p.height(), 4);
    EXPECT_TRUE(p.bitmap() == b);
    // Saving through Picture must give the same bytes as the codec called directly.
    EXPECT_EQ(p.encode(), encodeBmp(b));
}
