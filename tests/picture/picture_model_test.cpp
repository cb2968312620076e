/*
 * Checks the picture model apart from the details of each file format: the names, extensions and
 * save filters of each kind, number and file size helpers, loading errors, pixel access and the
 * size limits of bitmaps. Most tests build small pictures in memory; those about files use a
 * temporary folder of their own. The last test compares the two ways of decoding, from a view and
 * from bytes handed over.
 */
#include "picture/picture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace tavorn;

TEST(FormatThousands, GroupsOfThree) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0"}, {12, "12"}, {999, "999"}, {1000, "1,000"}, {100000, "100,000"}, {1234567, "1,234,567"},
        {1000000000000ull, "1,000,000,000,000"}};
    for (auto [n, text] : cases) EXPECT_EQ(FormatThousands(n), text) << n;
}

TEST(PictureKinds, NamesExtensionsAndFilters) {
    struct Row { PictureKind kind; const char* name; const char* ext; const char* filter; };
    const Row rows[] = {
        {PictureKind::Bitmap, "Bitmap", ".bmp", "Bitmap|*.bmp"},
        {PictureKind::Jpeg, "Jpeg", ".jpg", "Jpeg|*.jpg"},
        {PictureKind::Png, "Png", ".png", "Imagem Png|*.png"},
        {PictureKind::Gif, "Gif", ".gif", "Imagem Gif|*.gif"},
        {PictureKind::Pcx, "Pcx", ".pcx", "Imagem Pcx|*.pcx"},
    };
    for (const Row& r : rows) {
        Picture p = Picture::fromBitmap(Bitmap(2, 2, 24), r.kind);
        EXPECT_EQ(PictureKindName(p), r.name);
        EXPECT_EQ(PictureExtension(p), r.ext);
        EXPECT_EQ(PictureSaveFilter(p), r.filter);
    }
    Picture empty;
    EXPECT_EQ(PictureKindName(empty), "nil");
    EXPECT_EQ(PictureExtension(empty), "nil");
}

TEST(FileSizeOf, CountsBytesAndMissingIsNegative) {
    test::TempDir dir;
    const uint8_t bytes[5] = {1, 2, 3, 4, 5};
    writeFile(dir.file("a.bin"), bytes);
    EXPECT_EQ(FileSizeOf(dir.file("a.bin")), 5);
    EXPECT_EQ(FileSizeOf(dir.file("none.bin")), -1);
}

TEST(PictureLoad, UnknownExtensionAndMissingFileAreErrors) {
    test::TempDir dir;
    EXPECT_THROW(Picture::load(dir.file("a.txt")), PictureError);
    EXPECT_THROW(Picture::load(dir.file("missing.png")), PictureError);
    // The extension is known and the file exists, so the refusal has to come from its lack of
    // content.
    writeFile(dir.file("empty.BMP"), {});
    EXPECT_THROW(Picture::load(dir.file("empty.BMP")), PictureError);
}

TEST(Bitmap, PixelAccessAtEveryDepth) {
    for (int bpp : {1, 4, 8, 15, 16, 24, 32}) {
        Bitmap b(5, 3, bpp);
        // Up to 8 bits a pixel holds a palette index, so the table must have both colours before
        // setPixel looks one up. White is placed at entry 1 alone, leaving index 0 black.
        if (bpp <= 8) b.palette() = std::vector<Rgb>(size_t(1) << bpp, Rgb{0, 0, 0});
        if (bpp <= 8) b.palette()[1] = Rgb{255, 255, 255};
        b.setPixel(4, 2, Rgb{255, 255, 255});
        EXPECT_EQ(b.pixel(4, 2), (Rgb{255, 255, 255})) << bpp;
        // The neighbour must stay black. At 1 bit both pixels share a byte, so this catches a
        // write that spills over.
        EXPECT_EQ(b.pixel(3, 2), (Rgb{0, 0, 0})) << bpp;
    }
}

TEST(Bitmap, RefusesImpossibleSizes) {
    EXPECT_THROW(Bitmap(0, 10, 24), PictureError);
    EXPECT_THROW(Bitmap(30001, 1, 24), PictureError);
    // This is 400 million pixels, or 1.2 GB at three bytes each.
    EXPECT_THROW(Bitmap(20000, 20000, 24), PictureError);
    EXPECT_THROW(Bitmap(10, 10, 7), PictureError);
}

TEST(PictureDecode, JpegKeepsItsFileWhetherViewedOrTaken) {
    const Bytes file = encodeJpeg(test::randomBitmap(16, 9, 3), {});
    Picture viewed = Picture::decode(ByteView(file), ".jpg");
    // The copy is given away below, and file stays intact for the comparisons.
    Bytes mine = file;
    // The name comes in capitals and without a dot, and must still select the JPEG reader.
    Picture taken = Picture::decode(std::move(mine), "JPEG");
    for (const Picture* p : {&viewed, &taken}) {
        EXPECT_EQ(p->kind(), PictureKind::Jpeg);
        EXPECT_EQ(p->width(), 16);
        EXPECT_TRUE(p->jpegBytes() == file);
        // JPEG loses detail whenever it is compressed again, so equal bytes show that encode
        // returns the original file.
        EXPECT_TRUE(p->encode() == file);
    }
    EXPECT_TRUE(taken.bitmap() == viewed.bitmap());
    // A refused file taken by the overload is still reported as such.
    EXPECT_THROW(Picture::decode(Bytes(file.begin(), file.begin() + 20), ".jpg"), PictureError);
}
