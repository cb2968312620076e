/*
 * Checks PCX reading and writing by round trips, by looking at the encoded bytes, and by
 * exchanging files with netpbm and ImageMagick. Hand-built files cover layouts that the encoder
 * does not write, such as old versions, uncompressed data and a fourth 8-bit plane. These start
 * from a common 128-byte header to which each test appends its own data. Broken files are mostly
 * made by changing one field of a good file. The tests share no state, and those that need outside
 * programs skip themselves when these are missing.
 */
#include "picture/bmp_pcx_testing.h"
#include "picture/picture.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tavorn;
using namespace tavorn::test;

namespace {

// Reads a little-endian 16-bit value. There is no bounds check, so byte i + 1 must exist.
uint16_t at16(const Bytes& b, size_t i) { return uint16_t(b[i] | b[i + 1] << 8); }

// A 128-byte header; the caller appends the data.
ByteWriter pcxHeader(int version, int encoding, int bits, int w, int h, int planes, int bytesPerLine,
                     const std::vector<Rgb>& headerPalette = {}) {
    // The picture's corner is (0, 0), so the stored maxima are w - 1 and h - 1. Palette entries
    // the caller leaves out are written as black.
    ByteWriter out;
    out.u8(0x0A).u8(unsigned(version)).u8(unsigned(encoding)).u8(unsigned(bits));
    out.u16(0).u16(0).u16(unsigned(w - 1)).u16(unsigned(h - 1)).u16(72).u16(72);
    for (size_t i = 0; i < 16; ++i) {
        Rgb c = i < headerPalette.size() ? headerPalette[i] : Rgb{};
        out.u8(c.r).u8(c.g).u8(c.b);
    }
    out.u8(0).u8(unsigned(planes)).u16(unsigned(bytesPerLine)).u16(1).u16(0).u16(0);
    // The fields so far take 74 bytes, so 54 zeros follow. The subtraction is unsigned, so the
    // fields must never grow past 128 bytes.
    out.zeros(128 - out.bytes.size());
    return out;
}

// Turns captured program output into decoder input. Copying by iterators keeps zero bytes, which a
// C string would end at.
Bytes toBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

} // namespace

// Widths 1 and 9 leave partly used bytes at the low depths and an odd number of bytes per row at 8
// bits, so both kinds of row padding are exercised.
TEST(PcxCodec, RoundTripsTheNativeDepths) {
    for (int bpp : {1, 4, 8, 24})
        for (int w : {1, 2, 9, 16, 70})
            for (int h : {1, 3}) {
                SCOPED_TRACE(std::to_string(bpp) + " bpp " + std::to_string(w) + "x" + std::to_string(h));
                Bitmap b = paletteTestBitmap(w, h, bpp, uint32_t(bpp * 31 + w + h));
                // Red and blue instead of black and white: a reader that ignored the header table
                // and assumed the usual two colours would fail here.
                if (bpp == 1) b.palette() = {{200, 10, 10}, {10, 10, 200}};
                Bitmap back = decodePcx(encodePcx(b));
                EXPECT_EQ(back.bpp(), bpp);
                EXPECT_EQ(back.palette(), b.palette());
                EXPECT_TRUE(back == b) << firstDifference(back, b);
            }
}

TEST(PcxCodec, OtherDepthsBecomeTwentyFourBits) {
    for (int bpp : {15, 16, 32}) {
        Bitmap b = paletteTestBitmap(13, 4, bpp, uint32_t(bpp));
        Bitmap back = decodePcx(encodePcx(b));
        EXPECT_EQ(back.bpp(), 24);
        EXPECT_TRUE(back == b.toRgb24()) << bpp;
    }
}

// A 4-bit picture is stored as four planes of 1 bit, and the depths above 8 as three planes of 8
// bits. Byte 3 holds the bits per plane, byte 65 the number of planes and byte 66 the bytes per
// line of one plane.
TEST(PcxCodec, HeaderLayoutPerDepth) {
    struct Row { int bpp; int bits; int planes; };
    for (Row r : {Row{1, 1, 1}, Row{4, 1, 4}, Row{8, 8, 1}, Row{24, 8, 3}, Row{16, 8, 3}, Row{32, 8, 3}}) {
        SCOPED_TRACE(r.bpp);
        Bitmap b = paletteTestBitmap(11, 3, r.bpp, 5);
        Bytes f = encodePcx(b);
        EXPECT_EQ(f[0], 0x0A);
        EXPECT_EQ(f[1], 5);
        EXPECT_EQ(f[2], 1);
        EXPECT_EQ(f[3], r.bits);
        EXPECT_EQ(f[65], r.planes);
        // Bytes 8 and 10 hold the last column and row, not the size: 11 x 3 gives 10 and 2.
        EXPECT_EQ(at16(f, 8), 10);
        EXPECT_EQ(at16(f, 10), 2);
        const uint16_t bpl = at16(f, 66);
        EXPECT_EQ(bpl % 2, 0);
        // Eleven pixels need (11 * 1 + 7) / 8 = 2 bytes at 1 bit and 11 at 8 bits; since the count
        // must also be even, the latter takes at least 12.
        EXPECT_GE(bpl, (11 * r.bits + 7) / 8);
        if (r.bpp == 4) {
            for (size_t i = 0; i < 16; ++i) EXPECT_EQ((Rgb{f[16 + 3 * i], f[17 + 3 * i], f[18 + 3 * i]}), b.palette()[i]);
        }
        if (r.bpp == 8) {
            // The 256-colour table is found by counting back from the end: a marker byte 12, then
            // 768 bytes of colour. The size is asserted first because the indices below would wrap
            // round on a shorter file.
            ASSERT_GT(f.size(), 128u + 769);
            EXPECT_EQ(f[f.size() - 769], 12);
            for (size_t i = 0; i < 256; ++i) {
                const uint8_t* p = &f[f.size() - 768 + 3 * i];
                ASSERT_EQ((Rgb{p[0], p[1], p[2]}), b.palette()[i]);
            }
        }
    }
}

TEST(PcxCodec, RunsAreShortAndHighBytesEscaped) {
    // 100 identical bytes need two runs (63 + 37); a lone 0xC5 needs a run of one.
    Bitmap b(100, 1, 8);
    for (auto& c : b.palette()) c = {1, 2, 3};
    std::memset(b.row(0), 0xC5, 100);
    Bytes f = encodePcx(b);
    // Drops the header and the trailing table, leaving just the run-length data.
    const Bytes body(f.begin() + 128, f.end() - 769);
    // A byte with its top two bits set is a run count in the low six bits, so 63 is the longest
    // run. 0xFF means 63 and 0xC0 | 37 means 37, together 100.
    EXPECT_EQ(body, (Bytes{0xFF, 0xC5, 0xC0 | 37, 0xC5}));
    b.row(0)[99] = 7;
    Bytes g = encodePcx(b);
    // Now 99 bytes repeat, giving 63 + 36. The 7 is below 0xC0, cannot be taken for a count, and
    // so stands alone.
    EXPECT_EQ(Bytes(g.begin() + 128, g.end() - 769), (Bytes{0xFF, 0xC5, 0xC0 | 36, 0xC5, 7}));
}

TEST(PcxCodec, IndependentReadersAgree) {
    if (!haveProgram("convert") || !haveProgram("pcxtoppm")) GTEST_SKIP() << "ImageMagick or netpbm missing";
    TempDir dir;
    Bitmap photo = gradientBitmap(45, 21);
    std::vector<Bitmap> works = {photo.convertedTo(1), photo.convertedTo(4), photo.convertedTo(8), photo,
                                 photo.convertedTo(16), photo.convertedTo(32)};
    for (const Bitmap& work : works) {
        SCOPED_TRACE(work.bpp());
        std::string path = dir.file("w" + std::to_string(work.bpp()) + ".pcx");
        writeFile(path, encodePcx(work));
        auto netpbm = readWith({"pcxtoppm", path});
        // Stops here when the program gave no picture, since the next line dereferences the
        // result.
        ASSERT_TRUE(netpbm);
        EXPECT_EQ(firstDifference(*netpbm, work), "") << "netpbm";
        // ImageMagick reads 1-bit PCX as 0 white, 1 black whatever the header
        // table says; netpbm honours the table, as the format intends.
        if (work.bpp() == 1) continue;
        auto magick = readWithImageMagick(path);
        ASSERT_TRUE(magick);
        EXPECT_EQ(firstDifference(*magick, work), "") << "ImageMagick";
    }
}

TEST(PcxCodec, ReadsWhatOtherWritersMake) {
    if (!haveProgram("ppmtopcx") || !haveProgram("convert")) GTEST_SKIP() << "netpbm or ImageMagick missing";
    TempDir dir;
    Bitmap photo = gradientBitmap(33, 19);
    // Going through 4 bits limits the colours, so writers with a 16-colour or 256-colour table can
    // store the picture without loss.
    Bitmap few = photo.convertedTo(4).toRgb24(); // at most 16 colours
    auto ppm = [&](const Bitmap& b, const std::string& name) {
        std::string text = "P6\n" + std::to_string(b.width()) + " " + std::to_string(b.height()) + "\n255\n";
        Bitmap rgb = b.toRgb24();
        // PPM has no padding between rows, so writing the buffer in one piece depends on 24-bit
        // rows being packed without gaps.
        text.append(reinterpret_cast<const char*>(rgb.data()), rgb.byteCount());
        writeFile(dir.file(name), Bytes(text.begin(), text.end()));
        return dir.file(name);
    };
    const std::string full = ppm(photo, "full.ppm"), sixteen = ppm(few, "few.ppm");
    struct Case { const char* name; std::vector<std::string> argv; const Bitmap* expected; int bpp; };
    const Case cases[] = {
        {"ppmtopcx 24", {"ppmtopcx", "-24bit", full}, &photo, 24},
        {"ppmtopcx 8", {"ppmtopcx", "-8bit", sixteen}, &few, 8},
        {"ppmtopcx 4 planes", {"ppmtopcx", sixteen}, &few, 4},
        {"ImageMagick 24", {"convert", full, "pcx:-"}, &photo, 24},
        {"ImageMagick palette", {"convert", sixteen, "-type", "Palette", "pcx:-"}, &few, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        ASSERT_EQ(runProgram(c.argv, &out), 0);
        Bitmap got = decodePcx(toBytes(out));
        // An upper limit, because a writer may choose a smaller depth for few colours. The pixels
        // must match whatever the depth.
        EXPECT_LE(got.bpp(), c.bpp);
        EXPECT_EQ(firstDifference(got, *c.expected), "");
    }
}

TEST(PcxFixtures, OldVersionsAndLayouts) {
    // Version 0, uncompressed, 1 bit: black/white when the header table is empty.
    {
        // Ten pixels fill one byte and two bits of the next, so 0x40 makes pixel 8 black and pixel
        // 9 white.
        ByteWriter f = pcxHeader(0, 0, 1, 10, 1, 1, 2);
        f.raw({0xA5, 0x40});
        Bitmap got = decodePcx(f.bytes);
        EXPECT_EQ(got.bpp(), 1);
        EXPECT_EQ(got.palette(), (std::vector<Rgb>{{0, 0, 0}, {255, 255, 255}}));
        EXPECT_EQ(got.row(0)[0], 0xA5);
        EXPECT_EQ(got.row(0)[1], 0x40);
    }
    // Version 3 (no palette information): 4 planes take the standard EGA colours.
    {
        // Each plane's line is two bytes, the second being padding. The data bytes are below 0xC0,
        // so they are literals although the encoding is run-length. Plane 0 gives the lowest bit:
        // pixel 0 is 1 + 8 = 9 and pixel 1 is 2 + 4 = 6.
        ByteWriter f = pcxHeader(3, 1, 1, 2, 1, 4, 2);
        // planes 0..3 of pixels (index 9, index 6): plane0 10, plane1 01, plane2 01, plane3 10
        f.raw({0x80, 0, 0x40, 0, 0x40, 0, 0x80, 0});
        Bitmap got = decodePcx(f.bytes);
        EXPECT_EQ(got.bpp(), 4);
        EXPECT_EQ(got.index(0, 0), 9);
        EXPECT_EQ(got.index(1, 0), 6);
        EXPECT_EQ(got.pixel(0, 0), (Rgb{85, 85, 255}));
        EXPECT_EQ(got.pixel(1, 0), (Rgb{170, 85, 0}));
    }
    // Version 2 with a header palette; a run that crosses the end of a line.
    {
        std::vector<Rgb> pal(16, Rgb{});
        pal[1] = {1, 2, 3};
        pal[15] = {250, 251, 252};
        ByteWriter f = pcxHeader(2, 1, 1, 8, 2, 4, 1, pal);
        // Two lines of four 1-byte planes need exactly eight bytes. A reader that ended runs at
        // each line would have nothing left for the second.
        f.raw({0xC8, 0xFF}); // eight bytes of 0xFF: both lines, all planes: index 15
        Bitmap got = decodePcx(f.bytes);
        EXPECT_EQ(got.pixel(7, 1), (Rgb{250, 251, 252}));
        EXPECT_EQ(got.pixel(0, 0), (Rgb{250, 251, 252}));
    }
    // Version 5 with 4 planes of 8 bits: the fourth plane is dropped.
    {
        ByteWriter f = pcxHeader(5, 1, 8, 1, 1, 4, 2);
        // The second byte of each pair pads the line to two bytes and must not be read as a pixel.
        f.raw({10, 0, 20, 0, 30, 0, 99, 0});
        Bitmap got = decodePcx(f.bytes);
        EXPECT_EQ(got.bpp(), 24);
        EXPECT_EQ(got.pixel(0, 0), (Rgb{10, 20, 30}));
    }
}

TEST(PcxErrors, MalformedFilesAreRefused) {
    auto valid = [] {
        Bitmap b = paletteTestBitmap(6, 3, 8, 9);
        return encodePcx(b);
    };
    // The unspoilt file must decode, or the refusals below would prove nothing about the changed
    // field.
    ASSERT_NO_THROW(decodePcx(valid()));
    struct Case { const char* name; Bytes bytes; };
    std::vector<Case> cases;
    cases.push_back({"empty", {}});
    cases.push_back({"short header", Bytes(100, 0x0A)});
    cases.push_back({"signature", [&] { Bytes b = valid(); b[0] = 0x0B; return b; }()});
    cases.push_back({"version 1", [&] { Bytes b = valid(); b[1] = 1; return b; }()});
    cases.push_back({"encoding 2", [&] { Bytes b = valid(); b[2] = 2; return b; }()});
    cases.push_back({"2 planes", [&] { Bytes b = valid(); b[65] = 2; return b; }()});
    // The width of 6 puts xmax at 5, so an xmin of 9 lies beyond it.
    cases.push_back({"xmax before xmin", [&] { Bytes b = valid(); b[4] = 9; return b; }()});
    // Both maxima become 65535, which declares 65536 x 65536 pixels.
    cases.push_back({"huge", [&] { Bytes b = valid(); b[8] = b[9] = b[10] = b[11] = 0xFF; return b; }()});
    cases.push_back({"short lines", [&] { Bytes b = valid(); b[66] = 2; return b; }()});
    cases.push_back({"no palette", [&] { Bytes b = valid(); b[b.size() - 769] = 0; return b; }()});
    cases.push_back({"truncated rows", [&] {
        Bitmap b = randomBitmap(40, 30, 4);
        Bytes f = encodePcx(b);
        f.resize(f.size() / 2);
        return f;
    }()});
    cases.push_back({"run cut off", [] {
        ByteWriter f = pcxHeader(5, 1, 8, 2, 1, 3, 2);
        // Six bytes are due, three planes of two. The first run gives four, and the second is a
        // count with no value after it.
        f.raw({0xC4, 1, 0xC2});
        return f.bytes;
    }()});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Caught by hand instead of with EXPECT_THROW because the message is checked too: it must
        // be longer than ten characters.
        try {
            decodePcx(c.bytes);
            ADD_FAILURE() << "accepted";
        } catch (const PictureError& e) {
            EXPECT_GT(std::strlen(e.what()), 10u);
        }
    }
}

TEST(PcxPicture, LoadsAsThePcxKind) {
    TempDir dir;
    Bitmap b = paletteTestBitmap(7, 2, 4, 1);
    writeFile(dir.file("x.Pcx"), encodePcx(b));
    Picture p = Picture::load(dir.file("x.Pcx"));
    EXPECT_EQ(PictureKindName(p), "Pcx");
    EXPECT_EQ(PictureExtension(p), ".pcx");
    EXPECT_TRUE(p.bitmap() == b);
}
