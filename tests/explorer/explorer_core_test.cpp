// The explorer without widgets: header dimensions against the decoders and
// ImageMagick, the folder listing rules, the grid and ".tvn" list files.
#include "explorer/explorer_grid.h"
#include "explorer/folder_listing.h"
#include "explorer/list_file.h"
#include "explorer/picture_header.h"
#include "picture/bmp_pcx_testing.h"
#include "picture/picture.h"
#include "support/exif_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

#include <webp/encode.h>

using namespace tavorn;
using namespace tavorn::test;
namespace fs = std::filesystem;

namespace {

// An icon with one directory entry: 6 bytes of header and 16 of entry put the image data at offset
// 22, where 8 zero bytes follow. Width and height get one byte each, so 256 can only be written as
// 0; a call with (48, 0) describes a 48x256 icon.
Bytes icoBytes(int w, int h) {
    ByteWriter f;
    f.u16(0).u16(1).u16(1).u8(unsigned(w) & 255).u8(unsigned(h) & 255).u8(0).u8(0).u16(1).u16(32).u32(8).u32(22).zeros(8);
    return f.bytes;
}

// WebP files made by libwebp's own encoder: "lossy" (a VP8 chunk),
// "lossless" (VP8L) or "alpha" (lossy with an alpha chunk, under VP8X).
Bytes webpBytes(const Bitmap& rgb, const std::string& how) {
    // The RGB encoders below read three bytes per pixel straight from this bitmap. They are given
    // its stride rather than width * 3, so padding at the end of a row is not taken for pixels.
    const Bitmap b = rgb.toRgb24();
    uint8_t* out = nullptr;
    size_t n = 0;
    if (how == "alpha") {
        std::vector<uint8_t> rgba;
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) {
                const Rgb c = b.pixel(x, y);
                // Alpha changes with x so that the picture really is transparent in places;
                // libwebp writes no alpha for a fully opaque one. At width 37 the values run from
                // 0 to 36 * 7 = 252 and still fit a byte.
                rgba.insert(rgba.end(), {c.r, c.g, c.b, uint8_t(x * 7)});
            }
        n = WebPEncodeRGBA(rgba.data(), b.width(), b.height(), b.width() * 4, 75, &out);
    } else if (how == "lossless") {
        n = WebPEncodeLosslessRGB(b.data(), b.width(), b.height(), int(b.stride()), &out);
    } else {
        n = WebPEncodeRGB(b.data(), b.width(), b.height(), int(b.stride()), 75, &out);
    }
    // The buffer belongs to libwebp, so it is copied out and then released with WebPFree, not with
    // free or delete. A failed encode returns 0 and gives empty bytes.
    Bytes bytes(out, out + n);
    WebPFree(out);
    return bytes;
}

// A little-endian, uncompressed TIFF of one page: RGB in `strips` strips, or
// grey; the directory after the pixels, as many writers place it.
Bytes tiffBytes(const Bitmap& rgb, bool grey, unsigned strips = 1) {
    const int w = rgb.width(), h = rgb.height(), spp = grey ? 1 : 3;
    Bytes pixels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = rgb.pixel(x, y);
            if (grey) pixels.push_back(c.g);
            else pixels.insert(pixels.end(), {c.r, c.g, c.b});
        }
    // Rounded up, so that the strips cover all rows and only the last may be shorter: 23 rows in 4
    // strips give (23 + 3) / 4 = 6 rows per strip, that is 6, 6, 6 and 5.
    const unsigned rowsPerStrip = (unsigned(h) + strips - 1) / strips;
    const size_t rowBytes = size_t(w) * size_t(spp);
    ByteWriter f;
    f.raw({'I', 'I', 42, 0}).u32(0); // directory offset, set below
    f.bytes.insert(f.bytes.end(), pixels.begin(), pixels.end());
    // Three 16-bit values take 6 bytes and do not fit the 4-byte value field of a directory entry,
    // so the colour case points here. Grey files carry these bytes too, but no entry refers to
    // them.
    const uint32_t bitsAt = uint32_t(f.bytes.size());
    f.u16(8).u16(8).u16(8);
    const uint32_t offsetsAt = uint32_t(f.bytes.size());
    // Pixels start right after the 8-byte header. For a grey picture 37 wide with 6 rows per
    // strip, strip 1 starts at 8 + 1 * 6 * 37 = 230.
    for (unsigned s = 0; s < strips; ++s) f.u32(uint32_t(8 + s * rowsPerStrip * rowBytes));
    const uint32_t countsAt = uint32_t(f.bytes.size());
    // The last strip holds only the rows left over. In the same example three strips have 6 * 37 =
    // 222 bytes and the last has 5 * 37 = 185, together the 851 bytes of 37x23.
    for (unsigned s = 0; s < strips; ++s)
        f.u32(uint32_t(std::min<size_t>(rowsPerStrip, size_t(h) - s * rowsPerStrip) * rowBytes));
    // TIFF wants the directory at an even offset, so an odd length gets one byte of padding. Only
    // then is the position known that the header's placeholder at byte 4 must hold.
    if (f.bytes.size() % 2) f.u8(0);
    f.set32(4, uint32_t(f.bytes.size()));
    // Appends one 12-byte directory entry. Its last four bytes hold the value itself when that
    // fits and an offset into the file when it does not; a single 16-bit value fills the first two
    // bytes and zeros fill the rest.
    auto entry = [&](unsigned tag, unsigned type, uint32_t count, uint32_t value) {
        f.u16(tag).u16(type).u32(count);
        if (type == 3 && count == 1) f.u16(value).u16(0);
        else f.u32(value);
    };
    // The number of entry calls that run below, counting the one taken from each if and else pair.
    // It must change with them, or a reader would look for the next-directory offset in the wrong
    // place. The entries also have to stay in ascending tag order.
    f.u16(9);
    entry(256, 4, 1, uint32_t(w));
    entry(257, 4, 1, uint32_t(h));
    if (grey) entry(258, 3, 1, 8);
    else entry(258, 3, 3, bitsAt);
    entry(259, 3, 1, 1);
    entry(262, 3, 1, grey ? 1 : 2);
    // A table of one offset fits the entry, so a single strip is given directly as 8, the end of
    // the header. Several strips need the table written above. The byte counts further down follow
    // the same rule.
    entry(273, 4, strips, strips == 1 ? 8 : offsetsAt);
    entry(277, 3, 1, unsigned(spp));
    entry(278, 4, 1, rowsPerStrip);
    entry(279, 4, strips, strips == 1 ? uint32_t(pixels.size()) : countsAt);
    // No further directory follows, which makes this a file of one page.
    f.u32(0);
    return f.bytes;
}

// Collects what listFolder reports into a vector, returning true for each entry so that the
// listing runs on to its end. The result of listFolder is dropped, so a folder that cannot be
// listed looks like an empty one. The order is that of the listing; tests that compare several
// names sort them first.
std::vector<FolderEntry> listed(const std::string& folder) {
    std::vector<FolderEntry> out;
    listFolder(folder, [&](const FolderEntry& e) {
        out.push_back(e);
        return true;
    });
    return out;
}

} // namespace

TEST(PictureHeader, DimensionsOfEveryKindMatchTheDecoder) {
    TempDir dir;
    // Width and height differ, so swapped dimensions would show. Both are odd, which also brings
    // in row padding: 37 pixels of 3 bytes make 111, not a multiple of 4.
    const Bitmap rgb = gradientBitmap(37, 23);
    JpegOptions grey;
    grey.grayscale = true;
    grey.progressive = false;
    struct Case { std::string file; Bytes bytes; PictureDimensions dims; } cases[] = {
        {"a.bmp", encodeBmp(rgb), {37, 23}},
        {"b.BMP", encodeBmp(rgb.convertedTo(4)), {37, 23}},
        {"c.jpg", encodeJpeg(rgb, JpegOptions{}), {37, 23}},
        {"d.JPG", encodeJpeg(rgb, grey), {37, 23}},
        {"e.png", encodePng(rgb.convertedTo(8), PngOptions{}), {37, 23}},
        {"f.gif", encodeGif(rgb, Rgb{255, 255, 0}), {37, 23}},
        {"g.pcx", encodePcx(rgb.convertedTo(8)), {37, 23}},
        {"h.pcx", encodePcx(rgb), {37, 23}},
        {"i.ico", icoBytes(48, 0), {48, 256}},
        {"j.webp", webpBytes(rgb, "lossy"), {37, 23}},
        {"k.WEBP", webpBytes(rgb, "lossless"), {37, 23}},
        {"l.webp", webpBytes(rgb, "alpha"), {37, 23}},
        {"m.tif", tiffBytes(rgb, false), {37, 23}},
        {"n.TIFF", tiffBytes(rgb, true, 4), {37, 23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(dir.file(c.file), c.bytes);
        const auto dims = readPictureDimensions(dir.file(c.file));
        ASSERT_TRUE(dims);
        EXPECT_EQ(*dims, c.dims);
        // The header reader and the full decoder are asked about the same file, so the two cannot
        // drift apart even if the expected size in the table were changed to suit one of them.
        const Picture p = Picture::load(dir.file(c.file));
        EXPECT_EQ((PictureDimensions{p.width(), p.height()}), *dims);
    }
}

TEST(PictureHeader, TurnedPhotosListTheirUprightSize) {
    TempDir dir;
    const Bitmap upright = blockPicture(3, 2); // 48x32
    // Sixteen files: eight orientations, each with its EXIF block in both byte orders.
    // storedPixels lays the pixels out so that the orientation brings them back upright. For
    // orientation 6, for instance, the file stores 32x48 and the answer must still be 48x32.
    for (bool be : {false, true})
        for (int o = 1; o <= 8; ++o) {
            SCOPED_TRACE(std::to_string(o) + (be ? " MM" : " II"));
            const std::string path = dir.file("o" + std::to_string(o) + (be ? "m" : "i") + ".jpg");
            writeFile(path, withExif(encodeJpeg(storedPixels(upright, o), JpegOptions{}), exifBlock(o, be)));
            EXPECT_EQ(readPictureDimensions(path), (PictureDimensions{48, 32}));
        }
    const std::vector<FolderEntry> entries = listed(dir.path().string());
    // Without this check an empty listing would pass, because the loop below would have nothing to
    // compare.
    ASSERT_FALSE(entries.empty());
    for (const FolderEntry& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(dimensionText(e.width, e.height), "48x32");
    }
    // An orientation that cannot be trusted is no orientation: the stored size.
    Bytes untrusted = exifBlock(6, false);
    untrusted[4] = 0xF0; // first directory past the end
    writeFile(dir.file("bad.jpg"), withExif(encodeJpeg(storedPixels(upright, 6), JpegOptions{}), untrusted));
    // The pixels were stored turned for orientation 6. With the tag ignored, the size stays 32x48
    // instead of being swapped to 48x32.
    EXPECT_EQ(readPictureDimensions(dir.file("bad.jpg")), (PictureDimensions{32, 48}));
}

TEST(PictureHeader, RealPhotosMatchImageMagick) {
    if (!haveProgram("identify")) GTEST_SKIP() << "ImageMagick missing";
    ASSERT_EQ(missingPhoto(matePhoto("nature/Garden.jpg")), "");
    int checked = 0;
    for (const auto& e : fs::recursive_directory_iterator(matePhoto(""))) {
        if (e.path().extension() != ".jpg" && e.path().extension() != ".png") continue;
        // Counts before it compares, so six photos are checked and the seventh ends the loop.
        if (++checked > 6) break;
        std::string out;
        // The "[0]" makes identify report the first image only; a file with several would
        // otherwise print several sizes run together.
        ASSERT_EQ(runProgram({"identify", "-format", "%wx%h", e.path().string() + "[0]"}, &out), 0);
        const auto dims = readPictureDimensions(e.path().string());
        ASSERT_TRUE(dims) << e.path();
        EXPECT_EQ(dimensionText(dims->width, dims->height), out) << e.path();
    }
}

TEST(PictureHeader, DamagedHeadersAreRefusedAsTheDecoderRefusesThem) {
    TempDir dir;
    const Bitmap rgb = gradientBitmap(20, 10);
    const Bytes jpeg = encodeJpeg(rgb, JpegOptions{});
    const Bytes png = encodePng(rgb, PngOptions{});
    Bytes pngBadCrc = png;
    // A PNG starts with 8 bytes of signature, then 4 of length, 4 of type and 13 of IHDR data, so
    // the checksum begins at 8 + 4 + 4 + 13 = 29. Flipping its first byte leaves the dimensions
    // readable but the chunk invalid.
    pngBadCrc[29] ^= 0xFF;
    Bytes bmpPlanes = encodeBmp(rgb);
    // The plane count lies 12 bytes into the info header, which follows the 14-byte file header.
    // BMP allows only the value 1 there.
    bmpPlanes[26] = 2;
    // A screen of 10x10 with no colour table, followed at once by the end mark 0x3B. The header
    // has a size to offer, but there is no frame to show.
    const Bytes gifNoFrame = {'G', 'I', 'F', '8', '9', 'a', 10, 0, 10, 0, 0, 0, 0, 0x3B};
    Bytes pcxBadVersion = encodePcx(rgb);
    pcxBadVersion[1] = 9;
    Bytes pcxNoPalette = encodePcx(rgb.convertedTo(8));
    // The palette of an 8-bit PCX is the last 769 bytes: a marker and 256 colours of 3 bytes.
    // Clearing the marker leaves the pixels intact with no palette to be found.
    pcxNoPalette[pcxNoPalette.size() - 769] = 0;
    Bytes huge = encodeBmp(rgb);
    huge[18] = 0x40, huge[19] = 0x9C, huge[20] = 0, huge[21] = 0; // 40000 wide
    // Cut to its first 22 bytes in the table below, this icon keeps its header and directory
    // entry, but the entry points at image data past the end of the file.
    const Bytes ico = icoBytes(16, 16);
    struct Case { std::string file; Bytes bytes; } cases[] = {
        {"jpeg-only-soi.jpg", Bytes(jpeg.begin(), jpeg.begin() + 2)},
        {"jpeg-cut-in-header.jpg", Bytes(jpeg.begin(), jpeg.begin() + 100)},
        {"png-as-jpg.jpg", png},
        {"png-bad-ihdr-crc.png", pngBadCrc},
        {"bmp-two-planes.bmp", bmpPlanes},
        {"bmp-too-wide.bmp", huge},
        {"gif-no-frame.gif", gifNoFrame},
        {"pcx-version-9.pcx", pcxBadVersion},
        {"pcx-8bit-no-palette.pcx", pcxNoPalette},
        {"ico-past-end.ico", Bytes(ico.begin(), ico.begin() + 22)},
        {"text.bmp", Bytes{'h', 'e', 'l', 'l', 'o'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(dir.file(c.file), c.bytes);
        // Both sides must refuse: a size reported for a file that Picture::load rejects would put
        // an entry in the explorer that cannot be opened.
        EXPECT_FALSE(readPictureDimensions(dir.file(c.file)));
        EXPECT_THROW(Picture::load(dir.file(c.file)), PictureError);
    }
}

// A file whose header parses but whose data was cut short is refused, as the
// decoder refuses it; bytes some writers leave after the end mark are not.
TEST(PictureHeader, FilesCutShortAreRefusedAsTheDecoderRefusesThem) {
    TempDir dir;
    const Bitmap rgb = gradientBitmap(37, 23);
    JpegOptions baselineGrey;
    baselineGrey.grayscale = true;
    baselineGrey.progressive = false;
    PngOptions interlaced;
    interlaced.interlace = true;
    Bytes bmpNoOffset = encodeBmp(rgb.convertedTo(8));
    std::fill(bmpNoOffset.begin() + 10, bmpNoOffset.begin() + 14, uint8_t(0)); // pixels right after the table
    // Adds n bytes after a complete picture. The case records the same n as its trailer, so that
    // the loop below can still find where the picture itself ends.
    auto withTrailer = [](Bytes b, size_t n) {
        b.insert(b.end(), n, uint8_t(0x20));
        return b;
    };
    struct Case { std::string file; Bytes bytes; size_t trailer = 0; } cases[] = {
        {"rgb.bmp", encodeBmp(rgb)}, // rows of 111 bytes padded to 112
        {"pal8.bmp", encodeBmp(rgb.convertedTo(8))},
        {"pal4.bmp", encodeBmp(rgb.convertedTo(4))},
        {"mono.bmp", encodeBmp(rgb.convertedTo(1))},
        {"no-offset.bmp", bmpNoOffset},
        {"progressive.jpg", encodeJpeg(rgb, JpegOptions{})},
        {"baseline-grey.jpg", encodeJpeg(rgb, baselineGrey)},
        {"trailing-bytes.jpg", withTrailer(encodeJpeg(rgb, JpegOptions{}), 3000), 3000},
        {"pal8.png", encodePng(rgb.convertedTo(8), PngOptions{})},
        {"interlaced.png", encodePng(rgb, interlaced)},
        {"trailing-bytes.png", withTrailer(encodePng(rgb, PngOptions{}), 100), 100},
        {"frame.gif", encodeGif(rgb, Rgb{255, 255, 0})},
        {"lossy.webp", webpBytes(rgb, "lossy")},
        {"lossless.webp", webpBytes(rgb, "lossless")},
        {"alpha.webp", webpBytes(rgb, "alpha")},
        {"rgb.tif", tiffBytes(rgb, false)},
        {"grey-strips.tif", tiffBytes(rgb, true, 5)},
    };
    for (const Case& c : cases) {
        // Whole, the picture cut in half, short of its last byte or two, and
        // with part of the bytes after it.
        const size_t end = c.bytes.size() - c.trailer;
        // A picture of 1000 bytes is tried at 1000, 500, 999 and 998 bytes. With a trailer of 100
        // it is also tried at 1050, where the picture is whole and only part of the trailer is
        // missing.
        std::vector<size_t> sizes = {c.bytes.size(), end / 2, end - 1, end - 2};
        if (c.trailer) sizes.push_back(end + c.trailer / 2);
        for (size_t size : sizes) {
            SCOPED_TRACE(c.file + " cut to " + std::to_string(size) + " of " + std::to_string(c.bytes.size()));
            const std::string path = dir.file(c.file);
            writeFile(path, Bytes(c.bytes.begin(), c.bytes.begin() + long(size)));
            const auto dims = readPictureDimensions(path);
            // The decoder's own verdict is the expected value. Whether a file survives the loss of
            // its last byte or two depends on its format, so only the whole file and the half have
            // a fixed answer further down.
            bool decodes = true;
            try {
                Picture::load(path);
            } catch (const PictureError&) {
                decodes = false;
            }
            EXPECT_EQ(dims.has_value(), decodes);
            if (size == c.bytes.size()) {
                EXPECT_EQ(dims, (PictureDimensions{37, 23}));
            }
            if (size == end / 2) {
                EXPECT_FALSE(dims);
            }
        }
    }
}

TEST(FolderListing, LeavesOutPicturesCutShortAndKeepsWholeOnes) {
    TempDir dir;
    const Bitmap rgb = gradientBitmap(64, 48);
    const Bytes pictures[] = {encodeBmp(rgb), encodePng(rgb, PngOptions{}), encodeJpeg(rgb, JpegOptions{}),
                              encodeGif(rgb, Rgb{0, 0, 0})};
    // Runs parallel to the pictures array: the same index gives a picture and its extension, so
    // both lists have to be changed together.
    const char* const ext[] = {"bmp", "png", "jpg", "gif"};
    for (size_t i = 0; i < std::size(pictures); ++i) {
        // Each picture is written whole as "inteira" and cut in half as "metade". The halves still
        // begin with a proper header, so leaving them out takes more than reading the dimensions.
        writeFile(dir.file(std::string("inteira.") + ext[i]), pictures[i]);
        writeFile(dir.file(std::string("metade.") + ext[i]),
                  Bytes(pictures[i].begin(), pictures[i].begin() + long(pictures[i].size() / 2)));
    }
    std::vector<std::string> names;
    for (const FolderEntry& e : listed(dir.path().string())) {
        names.push_back(e.name);
        EXPECT_EQ(dimensionText(e.width, e.height), "64x48") << e.name;
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"inteira.bmp", "inteira.gif", "inteira.jpg", "inteira.png"}));
}

TEST(PictureHeader, CrashersAreReadSafely) {
    int read = 0;
    for (const auto& e : fs::directory_iterator(TAVORN_CRASHERS_DIR)) {
        const std::string ext = e.path().extension().string();
        // Sources, notes and the build file share the folder with the samples and are not
        // pictures.
        if (ext == ".cpp" || ext == ".txt" || e.path().filename() == "CMakeLists.txt") continue;
        SCOPED_TRACE(e.path().filename().string());
        ++read;
        const auto dims = readPictureDimensions(e.path().string());
        // Whatever the header says must be a size the decoders would allocate.
        if (dims) {
            // Widened to 64 bits before multiplying, since the product of two large int dimensions
            // could overflow and slip under the limit.
            EXPECT_LE(int64_t(dims->width) * dims->height, kMaxPixels);
        }
        if (e.path().filename().string().find("huge") != std::string::npos) {
            EXPECT_FALSE(dims);
        }
    }
    // Guards against a wrong or emptied samples folder, with which the loop would check nothing
    // and pass.
    EXPECT_GT(read, 10);
}

TEST(FolderListing, ListsOnlyTheSixExtensionsWithASizeAndAReadableHeader) {
    TempDir dir;
    // Everything else in the folder fails one condition: b.jpeg is a whole picture under an
    // extension that is not listed, c.txt is no picture, d.png has no bytes and e.gif is a folder.
    const Bytes a = encodeBmp(gradientBitmap(100, 50));
    writeFile(dir.file("a.BMP"), a);
    writeFile(dir.file("b.jpeg"), encodeJpeg(gradientBitmap(8, 8), JpegOptions{}));
    writeFile(dir.file("c.txt"), Bytes{'x'});
    writeFile(dir.file("d.png"), Bytes{});
    fs::create_directory(dir.path() / "e.gif"); // a folder named like a picture
    const auto entries = listed(dir.path().string());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "a.BMP");
    EXPECT_EQ(dimensionText(entries[0].width, entries[0].height), "100x50");
    EXPECT_EQ(entries[0].size, int64_t(a.size()));
}

TEST(FolderListing, ListsTheKindsReadThroughTheirOwnLibraries) {
    TempDir dir;
    const Bytes webp = webpBytes(gradientBitmap(30, 20), "lossless");
    writeFile(dir.file("a.webp"), webp);
    writeFile(dir.file("b.WebP"), webpBytes(gradientBitmap(8, 6), "alpha"));
    // Half of a.webp under its own name. It has to be missing from the listing, while the whole
    // a.webp is there.
    writeFile(dir.file("cortada.webp"), Bytes(webp.begin(), webp.begin() + long(webp.size() / 2)));
    const Bytes tiff = tiffBytes(gradientBitmap(12, 9), false, 3);
    writeFile(dir.file("c.tif"), tiff);
    writeFile(dir.file("d.TIFF"), tiffBytes(gradientBitmap(5, 4), true));
    // The directory holds, a strip does not: cut out of the middle.
    Bytes stripCut = tiff;
    stripCut.erase(stripCut.begin() + 20, stripCut.begin() + 60);
    writeFile(dir.file("sem-faixa.tif"), stripCut);
    auto entries = listed(dir.path().string());
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& x, const FolderEntry& y) { return x.name < y.name; });
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "a.webp");
    EXPECT_EQ(dimensionText(entries[0].width, entries[0].height), "30x20");
    EXPECT_EQ(entries[0].size, int64_t(webp.size()));
    EXPECT_EQ(entries[1].name, "b.WebP");
    EXPECT_EQ(dimensionText(entries[1].width, entries[1].height), "8x6");
    EXPECT_EQ(entries[2].name, "c.tif");
    EXPECT_EQ(dimensionText(entries[2].width, entries[2].height), "12x9");
    EXPECT_EQ(entries[3].name, "d.TIFF");
    EXPECT_EQ(dimensionText(entries[3].width, entries[3].height), "5x4");
}

// AVIF and HEIF sizes come from their boxes, read by their own libraries:
// the same as the decoder's, and none for a file cut inside its boxes.
TEST(PictureHeader, AvifAndHeifSizesMatchTheDecoder) {
    TempDir dir;
    writeFile(dir.file("fonte.png"), encodePng(gradientBitmap(45, 21), PngOptions{}));
    const struct {
        const char* tool;
        std::vector<std::string> command;
        std::string file;
    } cases[] = {
        {"avifenc", {"avifenc", "-s", "10", "-d", "8", dir.file("fonte.png"), dir.file("a.avif")}, dir.file("a.avif")},
        {"heif-enc", {"heif-enc", "-q", "50", dir.file("fonte.png"), "-o", dir.file("b.heic")}, dir.file("b.heic")},
    };
    int checked = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // A missing tool only drops its own kind. The test is skipped after the loop if neither
        // tool was found.
        if (!haveProgram(c.tool)) continue;
        ++checked;
        ASSERT_EQ(runProgram(c.command), 0);
        const auto dims = readPictureDimensions(c.file);
        ASSERT_TRUE(dims);
        EXPECT_EQ(*dims, (PictureDimensions{45, 21}));
        const Picture p = Picture::load(c.file);
        EXPECT_EQ((PictureDimensions{p.width(), p.height()}), *dims);
        const Bytes whole = readFile(c.file);
        // The copy keeps its extension, as in cortada.avif, so it is judged as the same kind of
        // file and refused for its contents.
        const std::string cut = dir.file("cortada." + lowerExtension(c.file));
        writeFile(cut, Bytes(whole.begin(), whole.begin() + 60));
        EXPECT_FALSE(readPictureDimensions(cut));
        EXPECT_THROW(Picture::load(cut), PictureError);
    }
    if (checked == 0) GTEST_SKIP() << "avifenc and heif-enc missing";
    // Listed whole, with their sizes; the files cut inside their boxes are left out.
    std::vector<std::string> names;
    for (const FolderEntry& e : listed(dir.path().string())) {
        // The source picture sits in the same folder and is listed rightly, but it is not one of
        // the kinds under test.
        if (e.name == "fonte.png") continue;
        names.push_back(e.name + " " + dimensionText(e.width, e.height));
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected;
    // Built from the same checks for the tools as above, and in alphabetical order to match the
    // sorted names.
    if (haveProgram("avifenc")) expected.push_back("a.avif 45x21");
    if (haveProgram("heif-enc")) expected.push_back("b.heic 45x21");
    EXPECT_EQ(names, expected);
}

TEST(FolderListing, FifoAndLinksAreNeitherOpenedNorBlocking) {
    TempDir dir;
    // Opening a pipe for reading normally waits until somebody opens it for writing. Nobody does
    // here, so a reader that simply opened the file would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(dir.file("pipe.jpg").c_str(), 0600), 0);
    writeFile(dir.file("real.png"), encodePng(gradientBitmap(5, 4), PngOptions{}));
    fs::create_symlink(dir.file("real.png"), dir.file("link.png"));
    fs::create_symlink(dir.file("pipe.jpg"), dir.file("pipelink.jpg"));
    fs::create_symlink(dir.file("missing.png"), dir.file("dangling.png"));
    EXPECT_FALSE(readPictureDimensions(dir.file("pipe.jpg"))); // returns at once
    std::vector<std::string> names;
    for (const auto& e : listed(dir.path().string())) names.push_back(e.name);
    std::sort(names.begin(), names.end());
    // A link to a regular file is followed and listed under the link's name. The pipe, the link to
    // it and the link to nothing are left out.
    EXPECT_EQ(names, (std::vector<std::string>{"link.png", "real.png"}));
}

TEST(FolderListing, MissingFolderAndStopFlag) {
    EXPECT_FALSE(listFolder("/nonexistent/folder", [](const FolderEntry&) { return true; }));
    EXPECT_FALSE(listFolder("", [](const FolderEntry&) { return true; }));
    TempDir dir;
    for (int i = 0; i < 5; ++i) writeFile(dir.file("p" + std::to_string(i) + ".bmp"), encodeBmp(gradientBitmap(3, 3)));
    std::atomic<bool> stop{false};
    int seen = 0;
    listFolder(
        dir.path().string(),
        [&](const FolderEntry&) {
            // The flag is raised on the second of five entries while the callback goes on
            // returning true, so only the flag can have ended the listing at 2.
            stop = ++seen == 2;
            return true;
        },
        &stop);
    EXPECT_EQ(seen, 2);
}

TEST(ExplorerGrid, ListingAppendingAndClearing) {
    auto entry = [](const char* name) { return FolderEntry{name, 10, 20, 30}; };
    ExplorerGrid g;
    // The emptied grid: header and a placeholder row.
    EXPECT_EQ(g.rowCount(), 2);
    EXPECT_EQ(g.columnCount(), 4);
    EXPECT_EQ(g.cell(1, 0), "Dimensão");
    // cell takes the column first and then the row: this is the folder column of the placeholder
    // row. Row 0 holds the headings.
    EXPECT_EQ(g.cell(3, 1), " ");
    EXPECT_FALSE(g.isEntry(1));

    // Incrementar over A (3) and B (2) after Limpar: five rows, B's own folder.
    g.clear();
    g.beginListing(true);
    for (const char* n : {"a1.bmp", "a2.bmp", "a3.bmp"}) g.appendEntry(entry(n), "/A");
    g.beginListing(true);
    for (const char* n : {"b1.bmp", "b2.bmp"}) g.appendEntry(entry(n), "/B");
    EXPECT_EQ(g.rowCount(), 6);
    EXPECT_EQ(g.listedCount, 5);
    EXPECT_EQ(g.cell(0, 1), "a1.bmp") << "the first entry listed before is kept";
    EXPECT_EQ(g.cell(0, 3), "a3.bmp");
    EXPECT_EQ(g.cell(0, 4), "b1.bmp");
    EXPECT_EQ(g.cell(3, 5), "/B");
    EXPECT_EQ(g.cell(1, 5), "10x20");
    EXPECT_EQ(g.cell(2, 5), "30");
    EXPECT_EQ(g.pathOf(5), "/B/b2.bmp");

    // Without Incrementar a listing starts over; an empty folder leaves the placeholder.
    g.beginListing(false);
    EXPECT_EQ(g.rowCount(), 2);
    EXPECT_EQ(g.cell(0, 1), " ");
    // After the window is shown again (count 0) with Incrementar, the next entry cuts the grid.
    for (const char* n : {"x.bmp", "y.bmp", "z.bmp"}) g.appendEntry(entry(n), "/X");
    // The rows of /X stay, but entries are placed by the count. From 0 the next one lands in row 1
    // and what lay below it is cut off, so 4 rows become 2.
    g.listedCount = 0;
    g.beginListing(true);
    g.appendEntry(entry("w.bmp"), "/W");
    EXPECT_EQ(g.rowCount(), 2);
    EXPECT_EQ(g.cell(0, 1), "w.bmp");
}

TEST(ExplorerGrid, FolderCellTextIsTheAbsoluteCleanPath) {
    // A relative folder is completed with the current folder, which depends on where the test is
    // started, so the expected cell is built at run time.
    const std::string cwd = fs::current_path().string();
    struct Case { std::string given, cell; } cases[] = {
        {"/usr/share/", "/usr/share"},
        {"/usr/./share/../lib", "/usr/lib"},
        {"/", "/"},
        {"rel", cwd + "/rel"},
    };
    for (const Case& c : cases) EXPECT_EQ(folderCellText(c.given), c.cell) << c.given;
}

TEST(ListFile, EmptiedGridIsTenLinesAndReadsBack) {
    ExplorerGrid g;
    // The file gives the column count, the row count and then the cells column by column, each on
    // its own line: 2 + 4 * 2 = 10 lines. Each placeholder cell is a single space, not an empty
    // line.
    const std::string expected = "4\r\n2\r\nImagem\r\n \r\nDimens\xE3o\r\n \r\nTamanho (bytes)\r\n \r\nPasta\r\n \r\n";
    EXPECT_EQ(encodeList(g), expected);
    ExplorerGrid back;
    // Another shape and a count of its own, so that decoding has to replace the first and leave
    // the second. The count is then set to 0 by hand to match g before the grids are compared.
    back.resize(7, 9);
    back.listedCount = 3;
    decodeList(expected, back);
    EXPECT_EQ(back.listedCount, 3) << "loading leaves the count alone";
    back.listedCount = 0;
    EXPECT_EQ(back, g);
}

TEST(ListFile, TwoEntriesColumnByColumnWithNonAsciiNames) {
    ExplorerGrid g;
    g.beginListing(false);
    g.appendEntry(FolderEntry{"ação.jpg", 640, 480, 1234}, "/fotos/férias");
    g.appendEntry(FolderEntry{"日本.png", 1, 2, 3}, "/fotos/férias");
    // The encoding is chosen line by line: the heading "Dimensão" is written in Windows-1252, with
    // \xE3, while file and folder names are written in UTF-8. Reading back must therefore judge
    // each line by itself too.
    const std::string text = encodeList(g);
    EXPECT_EQ(text,
              "4\r\n3\r\nImagem\r\na\xC3\xA7\xC3\xA3o.jpg\r\n\xE6\x97\xA5\xE6\x9C\xAC.png\r\n"
              "Dimens\xE3o\r\n640x480\r\n1x2\r\nTamanho (bytes)\r\n1234\r\n3\r\n"
              "Pasta\r\n/fotos/f\xC3\xA9rias\r\n/fotos/f\xC3\xA9rias\r\n");
    ExplorerGrid back;
    decodeList(text, back);
    back.listedCount = g.listedCount;
    EXPECT_EQ(back, g);
}

TEST(ListFile, WindowsListInCp1252Reads) {
    // Written by the Windows program: every line in Windows-1252; a LF-only line is tolerated too.
    const std::string windows = "4\r\n2\r\nImagem\r\nCora\xE7\xE3o \x80.jpg\nDimens\xE3o\r\n10x10\r\n"
                                "Tamanho (bytes)\r\n99\r\nPasta\r\nC:\\Fotos\\Ver\xE3o\r\n";
    ExplorerGrid g;
    decodeList(windows, g);
    EXPECT_EQ(g.cell(0, 1), "Coração €.jpg");
    EXPECT_EQ(g.cell(1, 0), "Dimensão");
    EXPECT_EQ(g.cell(1, 1), "10x10");
    EXPECT_EQ(g.cell(3, 1), "C:\\Fotos\\Verão");
}

TEST(ListFile, MissingLinesAtTheEndGiveEmptyCells) {
    ExplorerGrid g;
    // Spaces before the first number are accepted. Of the 4 * 3 = 12 cells only four are given: A,
    // B and C fill the first column, D starts the second, and the rest are empty.
    decodeList("  4\r\n3\r\nA\r\nB\r\nC\r\nD\r\n", g);
    EXPECT_EQ(g.columnCount(), 4);
    EXPECT_EQ(g.rowCount(), 3);
    EXPECT_EQ(g.cell(1, 0), "D");
    EXPECT_EQ(g.cell(1, 2), "");
    EXPECT_EQ(g.cell(3, 2), "");
}

TEST(ListFile, MalformedListsAreRefusedAndLeaveTheGridAlone) {
    const char* const bad[] = {
        "",                          // no counts
        "quatro\r\n2\r\n",           // not a number
        "4x\r\n2\r\n",               // trailing junk in the number
        "4\r\n",                     // no row count
        "-4\r\n2\r\n",               // negative
        "4\r\n-1\r\n",
        "4\r\n99999999999\r\n",      // past 32 bits
        "1000\r\n1000000\r\nA\r\n",  // more cells than the file could hold
        // Column and row counts the explorer never writes.
        "0\r\n2\r\n",
        "0\r\n0\r\n",
        "1\r\n2\r\nImagem\r\nx.bmp\r\n",
        "3\r\n2\r\nImagem\r\nx.bmp\r\nDimens\xE3o\r\n1x1\r\nTamanho (bytes)\r\n1\r\n",
        "5\r\n2\r\nA\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH\r\nI\r\nJ\r\n",
        "4\r\n1\r\nImagem\r\nDimens\xE3o\r\nTamanho (bytes)\r\nPasta\r\n",
        "4\r\n0\r\n",
    };
    ExplorerGrid g;
    g.beginListing(false);
    g.appendEntry(FolderEntry{"keep.bmp", 1, 1, 1}, "/k");
    // Compared after every refused list, so decodeList must not touch the grid until it knows that
    // the whole text is acceptable.
    const ExplorerGrid before = g;
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decodeList(text, g), ListError);
        EXPECT_EQ(g, before);
    }
}

TEST(ListFile, SaveAndLoadFiles) {
    TempDir dir;
    ExplorerGrid g;
    g.beginListing(false);
    g.appendEntry(FolderEntry{"x.bmp", 2, 3, 4}, dir.path().string());
    SaveList(g, dir.file("l.tvn"));
    ExplorerGrid back;
    LoadList(back, dir.file("l.tvn"));
    back.listedCount = g.listedCount;
    EXPECT_EQ(back, g);
    EXPECT_THROW(LoadList(back, dir.file("missing.tvn")), ListError);
    // Failures to read and to write both surface as ListError, the type that malformed contents
    // give as well, so callers need to catch only one.
    EXPECT_THROW(SaveList(g, dir.file("no/such/folder/l.tvn")), ListError);
    ASSERT_EQ(::mkfifo(dir.file("pipe.tvn").c_str(), 0600), 0);
    EXPECT_THROW(LoadList(back, dir.file("pipe.tvn")), ListError); // at once, no writer needed
}

TEST(ListFile, LineBreaksInsideANameDoNotShiftTheCells) {
    ExplorerGrid g;
    g.beginListing(false);
    g.appendEntry(FolderEntry{"two\nlines.bmp", 1, 1, 1}, "/f");
    ExplorerGrid back;
    // A line break kept in the name would add a line to the file and move every later cell down by
    // one. It is written as a space, so the folder is still found in its own cell.
    decodeList(encodeList(g), back);
    EXPECT_EQ(back.rowCount(), 2);
    EXPECT_EQ(back.cell(0, 1), "two lines.bmp");
    EXPECT_EQ(back.cell(3, 1), "/f");
}

TEST(ListFile, Cp1252Conversions) {
    // Windows-1252 assigns no character to 0x81. It becomes U+0081, the bytes C2 81, instead of
    // being dropped or refused.
    EXPECT_EQ(cp1252ToUtf8("\x80\x9F\xE9\x81"), "€Ÿé\xC2\x81");
    EXPECT_EQ(utf8ToCp1252("€Ÿé"), std::optional<std::string>("\x80\x9F\xE9"));
    // One character without a Windows-1252 form is enough for no result at all; nothing is
    // replaced by a question mark.
    EXPECT_FALSE(utf8ToCp1252("日本"));
    EXPECT_TRUE(isValidUtf8("ação"));
    EXPECT_FALSE(isValidUtf8("a\xE3o"));
    // A lead byte that promises a second byte, at the end of the text.
    EXPECT_FALSE(isValidUtf8("\xC3"));
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80")); // a surrogate
    EXPECT_FALSE(isValidUtf8("\xC0\xAF"));     // overlong
}
