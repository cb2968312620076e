// EXIF orientation: reading it (both byte orders, hostile blocks), turning
// bitmaps upright, and JPEG files that come out of the decoder upright,
// checked against ImageMagick's -auto-orient.
#include "picture/codecs.h"
#include "picture/exif.h"
#include "picture/picture.h"
#include "support/exif_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace tavorn;
using namespace tavorn::test;

namespace {

// Quality 100 and a baseline scan keep the coding loss small, so blocksDiffer can use a tight
// tolerance. The result carries no Exif segment and reads as orientation 1; tests add one with
// withExif.
Bytes plainJpeg(const Bitmap& b) {
    JpegOptions opt;
    opt.quality = 100;
    opt.progressive = false;
    return encodeJpeg(b, opt);
}

// "" when every block's inner pixels (away from the edges, where JPEG's colour
// upsampling blends neighbours) are within a few levels of the expected picture.
std::string blocksDiffer(const Bitmap& got, const Bitmap& want) {
    if (got.width() != want.width() || got.height() != want.height())
        return "size " + std::to_string(got.width()) + "x" + std::to_string(got.height());
    // Runs only once the sizes agree, so every coordinate taken from want is also inside got.
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) {
            // With 16-pixel blocks only columns and rows 4 to 11 of each block are compared. A
            // wrong turn still shows, because it moves whole blocks of another colour into these
            // inner areas.
            if (x % kBlock < 4 || x % kBlock >= kBlock - 4 || y % kBlock < 4 || y % kBlock >= kBlock - 4) continue;
            const Rgb p = got.pixel(x, y), q = want.pixel(x, y);
            if (std::abs(p.r - q.r) > 6 || std::abs(p.g - q.g) > 6 || std::abs(p.b - q.b) > 6)
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p.r) + " " +
                       std::to_string(p.g) + " " + std::to_string(p.b);
        }
    return "";
}

// One malformed block and the label that names it in a failure. The block starts at the TIFF byte
// order mark; withExif wraps it when a whole JPEG is needed.
struct Hostile {
    std::string name;
    Bytes block;
};

// EXIF blocks no reader may trust: each must read as 1 without reading out of range.
std::vector<Hostile> hostileBlocks() {
    std::vector<Hostile> out;
    // A well-formed block with orientation 6. The damaged copies below derive from it, so a reader
    // that overlooks the damage answers 6 instead of the expected 1.
    const Bytes good = exifBlock(6, false);
    out.push_back({"empty", {}});
    out.push_back({"byte order only", Bytes(good.begin(), good.begin() + 2)});
    // Keeps 40 bytes: the 8-byte header, the 2-byte count, two whole 12-byte entries and half of
    // the third.
    out.push_back({"cut in the directory", Bytes(good.begin(), good.begin() + 8 + 2 + 12 * 2 + 6)});
    // Four bytes more than the cut above: tag, type, count and a two-byte value are all present,
    // yet the entry lacks its last two bytes and must not count.
    out.push_back({"cut in the orientation entry", Bytes(good.begin(), good.begin() + 8 + 2 + 12 * 2 + 10)});
    for (bool be : {false, true}) {
        const std::string order = be ? " MM" : " II";
        // Builds a header pointing at offset `at`, zero padding up to it, then a directory that
        // states `count` entries but holds just one. With `at` 8 the block is 8 + 2 + 12 + 4 = 26
        // bytes, and the cases below patch its offset field, bytes 4 to 7.
        auto directory = [be](uint32_t at, unsigned count, unsigned tag, unsigned type, uint32_t n, unsigned v) {
            TiffWriter t{be, {}};
            t.header(at);
            while (t.bytes.size() < at) t.u8(0);
            t.u16(count).entry(tag, type, n, v).u32(0);
            return t.bytes;
        };
        out.push_back({"directory past the end" + order, directory(8, 1, 0x0112, 3, 1, 6)});
        // The two most significant offset bytes come first in MM and last in II, so both orders
        // turn 8 into 0xFFFF0008.
        out.back().block[be ? 4 : 7] = 0xFF;
        out.back().block[be ? 5 : 6] = 0xFF;
        out.push_back({"directory at offset 0xFFFFFFFF" + order, directory(8, 1, 0x0112, 3, 1, 6)});
        // Adding the two bytes of the count to this offset in 32 bits wraps round to 1, so a
        // bounds check written as a plain sum would pass.
        for (int i = 4; i < 8; ++i) out.back().block[size_t(i)] = 0xFF;
        out.push_back({"directory inside the header" + order, directory(8, 1, 0x0112, 3, 1, 6)});
        // Offset 2 points at the magic number, so a reader that follows it takes 42 as the number
        // of entries.
        out.back().block[be ? 7 : 4] = 2;
        out.push_back({"directory count at the last byte" + order, directory(8, 1, 0x0112, 3, 1, 6)});
        // Offset 25 in a 26-byte block leaves one byte for the two-byte count.
        out.back().block[be ? 7 : 4] = uint8_t(out.back().block.size() - 1);
        // The single real entry is a valid orientation 6. The block must still read as 1, since
        // the stated directory doesn't fit in it.
        out.push_back({"count 65535" + order, directory(8, 0xFFFF, 0x0112, 3, 1, 6)});
        // A second entry would need bytes 22 to 33, but the block ends after byte 25.
        out.push_back({"count one too many" + order, directory(8, 2, 0x0112, 3, 1, 6)});
        out.push_back({"orientation as LONG" + order, directory(8, 1, 0x0112, 4, 1, 6)});
        out.push_back({"orientation count 2" + order, directory(8, 1, 0x0112, 3, 2, 6)});
        out.push_back({"orientation count 0" + order, directory(8, 1, 0x0112, 3, 0, 6)});
        for (unsigned v : {0u, 9u, 0xFFFFu})
            out.push_back({"orientation " + std::to_string(v) + order, directory(8, 1, 0x0112, 3, 1, v)});
        // Two directories leading to each other; the orientation sits in the
        // second (a thumbnail's), which never speaks for the picture.
        TiffWriter loop{be, {}};
        // The first directory takes 8 + 2 + 12 + 4 bytes, so the second starts at 26 and links
        // back to 8. A reader that follows links without a limit would never finish.
        loop.header(8).u16(1).entry(0x010F, 2, 4, 0).u32(26);
        loop.u16(1).entry(0x0112, 3, 1, 6).u32(8);
        out.push_back({"directory chain looping" + order, loop.bytes});
    }
    Bytes wrongMagic = good;
    wrongMagic[2] = 43;
    out.push_back({"magic 43", wrongMagic});
    Bytes mixedOrder = good;
    mixedOrder[1] = 'M';
    out.push_back({"byte order IM", mixedOrder});
    return out;
}

} // namespace

TEST(ExifOrientation, ReadsEveryValueInBothByteOrders) {
    // One block is enough here, since only the tag is read and no pixel is compared.
    const Bytes jpeg = plainJpeg(blockPicture(1, 1));
    for (bool be : {false, true})
        for (int o = 1; o <= 8; ++o) {
            SCOPED_TRACE(std::to_string(o) + (be ? " MM" : " II"));
            const Bytes block = exifBlock(o, be);
            // The bare block is read first and then the same block inside a file, which separates
            // a fault in parsing the directory from one in finding the segment.
            EXPECT_EQ(exifOrientation(block), o);
            EXPECT_EQ(jpegOrientation(withExif(jpeg, block)), o);
        }
    EXPECT_EQ(jpegOrientation(jpeg), 1);
}

TEST(ExifOrientation, OnlyAnExifSegmentBeforeTheFrameCounts) {
    const Bytes jpeg = plainJpeg(blockPicture(1, 1));
    const Bytes block = exifBlock(6, true);
    // An APP1 of another kind (XMP) first: the Exif one after it is still found.
    Bytes xmp = withExif(jpeg, block);
    // The length 0x000A counts its own two bytes plus the eight characters. Inserted at offset 2,
    // the segment comes right after the start-of-image marker.
    const Bytes other = {0xFF, 0xE1, 0x00, 0x0A, 'h', 't', 't', 'p', ':', '/', '/', '/'};
    xmp.insert(xmp.begin() + 2, other.begin(), other.end());
    EXPECT_EQ(jpegOrientation(xmp), 6);
    // A segment naming Exif but too short for a header.
    const Bytes stub = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0, 0xFF, 0xD9};
    // The stub's length of 8 covers itself and the six-byte Exif name, leaving no TIFF bytes
    // before the end-of-image marker.
    EXPECT_EQ(jpegOrientation(stub), 1);
    // An Exif segment whose length runs past the end of the file.
    Bytes cut = withExif(jpeg, block);
    // Keeps the start marker (2), segment marker and length (4), Exif name (6) and 10 bytes of the
    // block, while the length field still states the full size.
    cut.resize(2 + 4 + 6 + 10);
    EXPECT_EQ(jpegOrientation(cut), 1);
    EXPECT_EQ(jpegOrientation(Bytes{}), 1);
}

TEST(ExifOrientation, HostileBlocksReadAsUprightAndDecodeAsStored) {
    const Bitmap stored = blockPicture(3, 2);
    const Bytes jpeg = plainJpeg(stored);
    // The reference is the same compressed data without the block, so the decoded pixels must
    // match exactly and need no JPEG tolerance.
    const Bitmap plain = decodeJpeg(jpeg);
    for (const Hostile& h : hostileBlocks()) {
        SCOPED_TRACE(h.name);
        EXPECT_EQ(exifOrientation(h.block), 1);
        const Bytes file = withExif(jpeg, h.block);
        EXPECT_EQ(jpegOrientation(file), 1);
        Bitmap decoded;
        ASSERT_NO_THROW(decoded = decodeJpeg(file));
        EXPECT_EQ(firstDifference(decoded, plain), "");
    }
}

TEST(ExifOrientation, TurnsEveryDepthUpright) {
    struct Case {
        Bitmap upright;
        std::string name;
    };
    std::vector<Case> cases;
    // Two colours fit a 1 bpp table and nine fit a 4 bpp one. A width of 11 leaves unused bits in
    // the last byte of a row at both depths, which a turn must not take for pixels.
    for (int bpp : {1, 4, 8, 15, 16, 24, 32})
        cases.push_back({fewColours(11, 5, bpp == 1 ? 2 : 9, 7).convertedTo(bpp), std::to_string(bpp) + " bpp"});
    // Several tiles each way, odd sides: every band and tile edge.
    cases.push_back({randomBitmap(203, 131, 3), "24 bpp 203x131"});
    cases.push_back({randomBitmap(131, 203, 4).convertedTo(32), "32 bpp 131x203"});
    for (const Case& c : cases)
        for (int o = 1; o <= 8; ++o) {
            SCOPED_TRACE(c.name + ", orientation " + std::to_string(o));
            // storedPixels lays the picture out as a file with orientation o would hold it;
            // orientUpright has to undo that exactly, side swap included.
            Bitmap b = storedPixels(c.upright, o);
            orientUpright(b, o);
            EXPECT_TRUE(b == c.upright) << firstDifference(b, c.upright);
        }
}

TEST(ExifOrientation, UnknownValuesLeaveTheBitmapAlone) {
    const Bitmap stored = randomBitmap(7, 3, 9);
    // 1 is already upright, and the others lie just or far outside the range 1 to 8.
    for (int o : {-1, 0, 1, 9, 65535}) {
        Bitmap b = stored;
        orientUpright(b, o);
        EXPECT_TRUE(b == stored) << o;
    }
}

TEST(ExifOrientation, EveryOrientationOfAJpegDecodesToTheSameUprightPicture) {
    const Bitmap upright = blockPicture(3, 2); // 48x32, six colours
    TempDir dir;
    const bool magick = haveProgram("convert");
    for (bool be : {false, true})
        for (int o = 1; o <= 8; ++o) {
            SCOPED_TRACE(std::to_string(o) + (be ? " MM" : " II"));
            // The pixels are turned before encoding and the tag states that turn, so all 16 files
            // must decode to one picture, 48 wide and 32 high.
            const Bytes file = withExif(plainJpeg(storedPixels(upright, o)), exifBlock(o, be));
            const Bitmap decoded = decodeJpeg(file);
            EXPECT_EQ(blocksDiffer(decoded, upright), "");
            const Picture p = Picture::decode(file, "jpg");
            EXPECT_EQ(p.width(), 48);
            EXPECT_EQ(p.height(), 32);
            EXPECT_TRUE(p.jpegBytes() == file); // written back as it came, orientation and all
            // Skipping is left to the end, so the checks of our own decoder run even without
            // ImageMagick.
            if (!magick) continue;
            const std::string path = dir.file("o" + std::to_string(o) + ".jpg");
            writeFile(path, file);
            const auto theirs = readWith({"convert", path, "-auto-orient", "-depth", "8", "ppm:-"});
            ASSERT_TRUE(theirs);
            EXPECT_EQ(blocksDiffer(*theirs, upright), "");
        }
    if (!magick) GTEST_SKIP() << "ImageMagick's convert is not installed";
}

TEST(ExifOrientation, ATurnedPhotoIsWrittenUpright) {
    const Bitmap upright = blockPicture(3, 2);
    const Bytes file = withExif(plainJpeg(storedPixels(upright, 6)), exifBlock(6, true));
    // Written again from its pixels (what effects and export do): upright, no orientation left to apply.
    JpegOptions opt;
    opt.quality = 100;
    // Decoding has already turned the pixels. If the old tag were carried into the new file,
    // readers would turn them a second time.
    const Bytes written = encodeJpeg(decodeJpeg(file), opt);
    EXPECT_EQ(jpegOrientation(written), 1);
    EXPECT_EQ(blocksDiffer(decodeJpeg(written), upright), "");
    if (!haveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    TempDir dir;
    writeFile(dir.file("w.jpg"), written);
    const auto theirs = readWithImageMagick(dir.file("w.jpg"));
    ASSERT_TRUE(theirs);
    EXPECT_EQ(blocksDiffer(*theirs, upright), "");
}
