// WebP, TIFF, HEIF and AVIF photos stored turned: each of the eight orientations
// of the same small lopsided picture decodes to the same upright pixels,
// lists its upright size in the explorer, and an orientation is applied
// once only (a HEIF's EXIF copy of its rotation box never on top of it).
#include "explorer/picture_header.h"
#include "picture/codecs.h"
#include "picture/exif.h"
#include "picture/picture.h"
#include "support/exif_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <libheif/heif.h>
#include <tiffio.h>

#include <cstring>
#include <memory>
#include <string>

using namespace tavorn;
using namespace tavorn::test;

namespace {

// Writes the low byte first, the order RIFF uses for its numbers: 300 (0x12C) is stored as 2C 01
// 00 00.
void put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// The same order in three bytes, the width of the two size fields in a VP8X chunk. Bits above the
// 24th are dropped, so v must stay below 1 << 24.
void put24(Bytes& b, uint32_t v) {
    for (int i = 0; i < 3; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
// Appends one RIFF chunk: a four-character name, the payload size, the payload. `fourcc` must have
// at least four characters, since exactly four are read without looking for a terminator.
void putChunk(Bytes& b, const char* fourcc, const Bytes& payload) {
    b.insert(b.end(), fourcc, fourcc + 4);
    put32(b, uint32_t(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    // RIFF chunks start on even offsets. The pad byte is left out of the size written above: a
    // payload of 5 records 5 but takes up 6 bytes.
    if (payload.size() & 1) b.push_back(0);
}

// An extended WebP file: VP8X, the lossless image of `stored`, then the EXIF chunk.
Bytes webpWithExif(const Bitmap& stored, const Bytes& exif) {
    // Lossless, so a decoded picture can be compared with the upright one pixel for pixel.
    const Bytes simple = encodeWebp(stored, WebpOptions{100, true});
    // Offset 12 is just past "RIFF", the file size and "WEBP", where a simple file has its single
    // image chunk. The splice below relies on that layout.
    EXPECT_EQ(std::memcmp(simple.data() + 12, "VP8L", 4), 0);
    Bytes body;
    body.insert(body.end(), {'W', 'E', 'B', 'P'});
    Bytes vp8x;
    vp8x.push_back(0x08); // EXIF present
    vp8x.insert(vp8x.end(), {0, 0, 0});
    // The canvas is the stored size less one, not the upright size. An upright 7x4 picture with
    // orientation 6 is stored 4x7, so the fields hold 3 and 6.
    put24(vp8x, uint32_t(stored.width() - 1));
    put24(vp8x, uint32_t(stored.height() - 1));
    putChunk(body, "VP8X", vp8x);
    // The VP8L chunk is copied whole, with its own name, size and padding, so it must not go
    // through putChunk again.
    body.insert(body.end(), simple.begin() + 12, simple.end());
    putChunk(body, "EXIF", exif);
    Bytes file{'R', 'I', 'F', 'F'};
    // The RIFF size counts everything after itself, including the "WEBP" name, which is why that
    // name was put at the front of `body`.
    put32(file, uint32_t(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// A TIFF file of `stored` with its orientation tag, through libtiff.
void writeTiff(const std::string& path, const Bitmap& stored, int orientation, bool grey) {
    // TIFFClose writes out the directory and whatever is still buffered, so the file is complete
    // only once this function has returned.
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "w"), &TIFFClose);
    ASSERT_TRUE(tif);
    // TIFFSetField is variadic, so each argument is cast to the type its tag expects. The layout
    // tags have to be set before the first scanline is written.
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, uint32_t(stored.width()));
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, uint32_t(stored.height()));
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, uint16_t(grey ? 1 : 3));
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, uint16_t(grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB));
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
    // Two rows a strip gives even these small pictures several strips, the last one short: 5 rows
    // make strips of 2, 2 and 1.
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, uint32_t(2));
    // The tag is only a label. libtiff writes the rows in the order given, so `stored` has to be
    // turned already.
    TIFFSetField(tif.get(), TIFFTAG_ORIENTATION, uint16_t(orientation));
    // Sized for RGB. A grey row fills only the first third, and libtiff works out from the tags
    // how many bytes to take.
    std::vector<uint8_t> row(size_t(stored.width()) * 3);
    for (int y = 0; y < stored.height(); ++y) {
        for (int x = 0; x < stored.width(); ++x) {
            const Rgb c = stored.pixel(x, y);
            if (grey) row[size_t(x)] = c.r;
            else std::memcpy(&row[size_t(x) * 3], &c, 3);
        }
        ASSERT_EQ(TIFFWriteScanline(tif.get(), row.data(), uint32_t(y), 0), 1);
    }
}

// A grey picture keeps only its red channel.
Bitmap greyOf(const Bitmap& b) {
    Bitmap out(b.width(), b.height(), 24);
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) {
            const uint8_t v = b.pixel(x, y).r;
            // The value is repeated in all three channels because the test compares the decoded
            // grey TIFF as RGB pixels.
            out.setPixel(x, y, Rgb{v, v, v});
        }
    return out;
}

// Pillow's own turning of a file by its EXIF orientation, as PPM.
std::optional<Bitmap> pillowUpright(const std::string& path) {
    // With -c, Python puts the first argument after the program text in sys.argv[1], so the path
    // needs no quoting. The picture comes back through standard output, with no second file to
    // manage.
    return readWith({pillowPython(), "-c",
                     "import sys; from PIL import Image, ImageOps;"
                     "im = ImageOps.exif_transpose(Image.open(sys.argv[1])).convert('RGB');"
                     "im.save(sys.stdout.buffer, 'PPM')",
                     path});
}

bool havePillow() { return !pillowPython().empty(); }

} // namespace

TEST(LibraryOrientation, EveryWebpOrientationDecodesUpright) {
    const Bitmap upright = randomBitmap(7, 4, 23); // lopsided: each orientation differs
    TempDir dir;
    const bool pillow = havePillow();
    for (bool be : {false, true})
        for (bool prefixed : {false, true})
            for (int o = 1; o <= 8; ++o) {
                SCOPED_TRACE(std::to_string(o) + (be ? " MM" : " II") + (prefixed ? " Exif prefix" : ""));
                // `be` picks the byte order of the EXIF block, "MM" or "II". With and without the
                // prefix, that makes four variants of each orientation.
                Bytes exif = exifBlock(o, be);
                // The six bytes that precede the TIFF header in a JPEG's EXIF segment. The
                // orientation has to be found with or without them.
                if (prefixed) exif.insert(exif.begin(), {'E', 'x', 'i', 'f', 0, 0});
                // The inverse of the turn the orientation asks for, so applying `o` once gives
                // `upright` again. Orientations 5 to 8 swap the sides, and the file then holds 4x7
                // pixels.
                const Bitmap stored = storedPixels(upright, o);
                const Bytes file = webpWithExif(stored, exif);
                EXPECT_EQ(webpOrientation(file), o);
                const FramesDecoded decoded = decodeWebp(file);
                EXPECT_TRUE(decoded.bitmap == upright) << firstDifference(decoded.bitmap, upright);

                // The name leaves out byte order and prefix, so each variant overwrites the file
                // of the one before, and every check on `path` belongs to this pass.
                const std::string path = dir.file("o" + std::to_string(o) + ".webp");
                writeFile(path, file);
                const Picture p = Picture::load(path);
                EXPECT_EQ(p.width(), 7);
                EXPECT_EQ(p.height(), 4);
                EXPECT_TRUE(p.bitmap() == upright);
                EXPECT_EQ(readPictureDimensions(path), (PictureDimensions{7, 4}));
                // The header still reports the orientation as stored, even though the size beside
                // it is already the upright one.
                EXPECT_EQ(readPictureOrientation(path), o);
                // libwebp's own decoder takes the file as it is stored.
                const auto theirs = readWith({"dwebp", "-quiet", path, "-ppm", "-o", "-"});
                ASSERT_TRUE(theirs);
                EXPECT_TRUE(*theirs == stored);
                if (!pillow || prefixed) continue;
                const auto turned = pillowUpright(path);
                ASSERT_TRUE(turned);
                EXPECT_TRUE(*turned == upright) << firstDifference(*turned, upright);
            }
    // Skipping comes after the loops so that the checks without Pillow have run by then.
    if (!pillow) GTEST_SKIP() << "Pillow is not installed";
}

TEST(LibraryOrientation, EveryTiffOrientationDecodesUpright) {
    const Bitmap upright = randomBitmap(7, 5, 41);
    TempDir dir;
    const bool magick = haveProgram("convert");
    for (bool grey : {false, true})
        for (int o = 1; o <= 8; ++o) {
            SCOPED_TRACE(std::to_string(o) + (grey ? " grey" : " RGB"));
            // Greyed before it is turned, so the same picture serves as the source of the file and
            // as the expected result.
            const Bitmap want = grey ? greyOf(upright) : upright;
            const std::string path = dir.file("o" + std::to_string(o) + (grey ? "g" : "") + ".tif");
            writeTiff(path, storedPixels(want, o), o, grey);
            // Decodes the bytes directly. Picture::load below takes the path instead, and both
            // must give the upright size.
            const FramesDecoded decoded = decodeTiff(readFile(path));
            EXPECT_TRUE(decoded.bitmap == want) << firstDifference(decoded.bitmap, want);
            const Picture p = Picture::load(path);
            EXPECT_EQ(p.width(), 7);
            EXPECT_EQ(p.height(), 5);
            EXPECT_EQ(readPictureDimensions(path), (PictureDimensions{7, 5}));
            EXPECT_EQ(readPictureOrientation(path), o);
            if (!magick) continue;
            // -auto-orient makes convert apply the tag itself, a second opinion on what each
            // orientation means. -depth 8 keeps the PPM at one byte a sample.
            const auto theirs = readWith({"convert", path, "-auto-orient", "-depth", "8", "ppm:-"});
            ASSERT_TRUE(theirs);
            EXPECT_TRUE(*theirs == want) << firstDifference(*theirs, want);
        }
    if (!magick) GTEST_SKIP() << "ImageMagick's convert is not installed";
}

// A HEIF whose rotation and mirroring boxes say `orientation`, with the same
// value again in an EXIF block, as phones write them.
std::optional<Bytes> heifTurned(const Bitmap& stored, int orientation) {
    std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), &heif_context_free);
    heif_encoder* rawEncoder = nullptr;
    if (heif_context_get_encoder_for_format(ctx.get(), heif_compression_HEVC, &rawEncoder).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_encoder, void (*)(heif_encoder*)> encoder(rawEncoder, &heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), 95);
    heif_image* rawImage = nullptr;
    if (heif_image_create(stored.width(), stored.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                          &rawImage)
            .code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, &heif_image_release);
    heif_image_add_plane(image.get(), heif_channel_interleaved, stored.width(), stored.height(), 8);
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    // Copied row by row because libheif may pad its rows: `stride` can be more than width * 3.
    for (int y = 0; y < stored.height(); ++y) std::memcpy(plane + size_t(y) * size_t(stride), stored.row(y), size_t(stored.width()) * 3);
    std::unique_ptr<heif_encoding_options, void (*)(heif_encoding_options*)> options(heif_encoding_options_alloc(),
                                                                                    &heif_encoding_options_free);
    // libheif numbers its orientations 1 to 8 as EXIF does, so the cast is enough. It records the
    // turn in boxes and leaves the pixels as they were given.
    options->image_orientation = heif_orientation(orientation);
    heif_image_handle* handle = nullptr;
    if (heif_context_encode_image(ctx.get(), image.get(), encoder.get(), options.get(), &handle).code != heif_error_Ok)
        return std::nullopt;
    const Bytes exif = exifBlock(orientation, false);
    // The EXIF block is attached to an encoded image, so this has to follow the encoding and come
    // before the handle is released.
    heif_context_add_exif_metadata(ctx.get(), handle, exif.data(), int(exif.size()));
    heif_image_handle_release(handle);
    Bytes out;
    // The lambda captures nothing, so that it converts to the plain function pointer libheif
    // wants. `out` reaches it through the user pointer instead.
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* user) {
                           auto* b = static_cast<Bytes*>(user);
                           b->insert(b->end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, ""};
                       }};
    if (heif_context_write(ctx.get(), &writer, &out).code != heif_error_Ok) return std::nullopt;
    return out;
}

TEST(LibraryOrientation, HeifRotationBoxesAreAppliedOnceAndItsExifNeverOnTop) {
    const Bitmap upright = blockPicture(3, 2); // 48x32 of solid blocks, lossy-proof at their centres
    TempDir dir;
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const auto file = heifTurned(storedPixels(upright, o), o);
        if (!file) GTEST_SKIP() << "libheif has no HEVC encoder here";
        const FramesDecoded decoded = decodeHeif(*file);
        // Fatal, because the centres read next lie inside 48x32. The size also exposes a quarter
        // turn applied twice: orientation 6 would end up 32x48.
        ASSERT_EQ(decoded.bitmap.width(), 48);
        ASSERT_EQ(decoded.bitmap.height(), 32);
        // The size can't expose a half turn or a mirroring applied twice. Orientation 3 would stay
        // 48x32 but come out upside down, which only the blocks show.
        EXPECT_EQ(blockCentresDiffer([&](int x, int y) { return decoded.bitmap.pixel(x, y); }, 3, 2, 1), "");
        const std::string path = dir.file("o" + std::to_string(o) + ".heic");
        writeFile(path, *file);
        EXPECT_EQ(readPictureDimensions(path), (PictureDimensions{48, 32}));
        EXPECT_EQ(readPictureOrientation(path), 1); // nothing left for anyone to turn
        // libheif's own tool agrees.
        if (!haveProgram("heif-convert")) continue;
        const std::string png = dir.file("o" + std::to_string(o) + ".png");
        // heif-convert picks its output format from the file's extension.
        ASSERT_EQ(runProgram({"heif-convert", path, png}), 0);
        const auto theirs = readWithImageMagick(png);
        ASSERT_TRUE(theirs);
        EXPECT_EQ(blockCentresDiffer([&](int x, int y) { return theirs->pixel(x, y); }, 3, 2, 1), "");
    }
}

TEST(LibraryOrientation, AvifRotationAndMirrorBoxesTurnItUpright) {
    if (!haveProgram("avifenc")) GTEST_SKIP() << "avifenc (libavif-bin) missing";
    const Bitmap upright = blockPicture(3, 2);
    // The rotation (anti-clockwise quarter turns) and mirroring (0 top-bottom,
    // 1 left-right) boxes that do what each EXIF orientation asks.
    const struct {
        // The rotation is applied before the mirroring. For orientation 5, the stored top right
        // corner goes to the top left with one anti-clockwise turn, then to the bottom left when
        // flipped: the transposition EXIF asks for.
        int orientation, irot, imir; // imir -1: no box
    } cases[] = {{1, 0, -1}, {2, 0, 1}, {3, 2, -1}, {4, 0, 0}, {5, 1, 0}, {6, 3, -1}, {7, 3, 0}, {8, 1, -1}};
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.orientation);
        const std::string png = dir.file("stored.png");
        writeFile(png, encodePng(storedPixels(upright, c.orientation), PngOptions{}));
        const std::string path = dir.file("o" + std::to_string(c.orientation) + ".avif");
        // Full chroma and a low quantizer range keep the block colours close to the source, and
        // speed 10 keeps the encoding short.
        std::vector<std::string> argv{"avifenc", "-s", "10", "-y", "444", "--min", "0", "--max", "8"};
        if (c.irot) argv.insert(argv.end(), {"--irot", std::to_string(c.irot)});
        // Tested against 0 rather than for truth, because 0 is a real mirroring here. Orientation
        // 4 passes only --imir 0, orientation 1 passes neither option.
        if (c.imir >= 0) argv.insert(argv.end(), {"--imir", std::to_string(c.imir)});
        argv.insert(argv.end(), {png, path});
        std::string log;
        ASSERT_EQ(runProgram(argv, &log, &log), 0) << log;
        const Picture p = Picture::load(path);
        ASSERT_EQ(p.width(), 48);
        ASSERT_EQ(p.height(), 32);
        EXPECT_EQ(blockCentresDiffer([&](int x, int y) { return p.bitmap().pixel(x, y); }, 3, 2, 1), "");
        EXPECT_EQ(readPictureDimensions(path), (PictureDimensions{48, 32}));
    }
}

TEST(LibraryOrientation, TurnedFilesKeepTheirOrientationOutOfTheWrittenCopy) {
    // The pixels handed on (to effects, export, the generated JPEG) are upright,
    // so nothing written from them has an orientation left to apply.
    const Bitmap upright = randomBitmap(6, 3, 5);
    // Orientation 6 swaps the sides: the file holds 3x6 pixels for a 6x3 picture.
    const Bytes file = webpWithExif(storedPixels(upright, 6), exifBlock(6, true));
    const Picture p = Picture::decode(file, "webp");
    const Bytes written = encodeWebp(p.bitmap(), WebpOptions{100, true});
    EXPECT_EQ(webpOrientation(written), 1);
    // Lossless again, so equality shows that the pixels were turned exactly once on the way
    // through.
    EXPECT_TRUE(decodeWebp(written).bitmap == upright);
}

TEST(LibraryOrientation, HostileWebpChunksReadAsUpright) {
    const Bitmap upright = randomBitmap(5, 3, 2);
    const Bytes good = webpWithExif(storedPixels(upright, 6), exifBlock(6, false));
    // Without this the expected 1s below would prove nothing, since a file whose orientation was
    // never readable gives 1 as well.
    ASSERT_EQ(webpOrientation(good), 6);
    struct Case {
        std::string name;
        Bytes file;
    };
    std::vector<Case> cases;
    // The cuts leave an empty file, the RIFF header alone, the VP8X chunk's header without its
    // payload, and an EXIF chunk that ends before its stated size.
    for (size_t keep : {size_t(0), size_t(12), size_t(20), good.size() - 4})
        cases.push_back({"cut at " + std::to_string(keep), Bytes(good.begin(), good.begin() + keep)});
    Bytes huge = good; // the VP8L chunk claims to run past the file
    // 12 bytes of RIFF header, 8 of VP8X header, 10 of its payload and 4 of the next chunk's name
    // lead to offset 34, the low byte of the VP8L size. Offset 37 is its high byte, so the size
    // becomes at least 0x7F000000.
    huge[12 + 8 + 10 + 4] = 0xFF;
    huge[12 + 8 + 10 + 7] = 0x7F;
    cases.push_back({"chunk past the end", huge});
    Bytes simple = good; // no VP8X: a simple file carries no metadata
    // Only the first chunk's name changes. The EXIF chunk with orientation 6 is still at the end
    // and has to be ignored.
    std::memcpy(simple.data() + 12, "VP8L", 4);
    cases.push_back({"simple file", simple});
    for (const Case& c : cases) EXPECT_EQ(webpOrientation(c.file), 1) << c.name;
}
