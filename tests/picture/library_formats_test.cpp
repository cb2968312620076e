// The kinds read through their own libraries, against those libraries' own
// command-line tools: files made by the tools' encoders, pixels compared with
// the tools' decoders, and files cut short or made hostile refused with a
// Portuguese message of our own.
#include "picture/codecs.h"
#include "picture/picture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace tavorn;
using namespace tavorn::test;

namespace {

struct LibraryKind {
    const char* extension;      // without the dot
    PictureKind kind;
    const char* kindName;
    std::string tool;           // the library's own encoder, needed for the fixtures
    // Encodes the PNG at `png` into `out` with the library's own tool.
    std::function<std::vector<std::string>(const std::string& png, const std::string& out)> encodeCommand;
    // Decodes `file` with the library's own tool into a bitmap.
    std::function<std::optional<Bitmap>(const std::string& file, TempDir& dir)> reference;
    int tolerance;              // per channel, against the reference decoder
};

std::vector<LibraryKind> kinds() {
    std::vector<LibraryKind> k;
    k.push_back({"webp", PictureKind::WebP, "WebP", "cwebp",
                 [](const std::string& png, const std::string& out) {
                     return std::vector<std::string>{"cwebp", "-quiet", "-q", "70", png, "-o", out};
                 },
                 [](const std::string& file, TempDir&) { return readWith({"dwebp", "-quiet", file, "-ppm", "-o", "-"}); },
                 0});
    k.push_back({"tif", PictureKind::Tiff, "Tiff", "convert",
                 [](const std::string& png, const std::string& out) {
                     return std::vector<std::string>{"convert", png, "-depth", "8", "-compress", "lzw", out};
                 },
                 [](const std::string& file, TempDir&) { return readWith({"tifftopnm", "-quiet", file}); },
                 0});
    // AVIF and HEIF are read back through PNG files their tools write, then ImageMagick.
    k.push_back({"avif", PictureKind::Avif, "Avif", "avifenc",
                 [](const std::string& png, const std::string& out) {
                     return std::vector<std::string>{"avifenc", "-s", "10", "-d", "8", "--min", "20", "--max", "30",
                                                     png, out};
                 },
                 [](const std::string& file, TempDir& dir) -> std::optional<Bitmap> {
                     const std::string png = dir.file("referencia-avif.png");
                     if (runProgram({"avifdec", "-d", "8", file, png}) != 0) return std::nullopt;
                     return readWithImageMagick(png);
                 },
                 1});
    k.push_back({"heic", PictureKind::Heif, "Heif", "heif-enc",
                 [](const std::string& png, const std::string& out) {
                     return std::vector<std::string>{"heif-enc", "-q", "60", png, "-o", out};
                 },
                 [](const std::string& file, TempDir& dir) -> std::optional<Bitmap> {
                     const std::string png = dir.file("referencia-heic.png");
                     if (runProgram({"heif-convert", file, png}) != 0) return std::nullopt;
                     return readWithImageMagick(png);
                 },
                 1});
    return k;
}

// The message a refused file must give: ours, one line, naming the file, no library text.
void expectOwnMessage(const std::string& text, const std::string& path) {
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    for (const char* foreign : {"error", "Error", "invalid", "Invalid", "libwebp", "libtiff", "libavif", "libheif",
                                "Unsupported", "unsupported", "VP8", "TIFF directory"})
        EXPECT_EQ(text.find(foreign), std::string::npos) << text;
}

std::string makeFixture(const LibraryKind& k, TempDir& dir, const Bitmap& source, const std::string& name) {
    const std::string png = dir.file(name + ".png");
    writeFile(png, encodePng(source, PngOptions{}));
    const std::string out = dir.file(name + "." + k.extension);
    std::string log;
    EXPECT_EQ(runProgram(k.encodeCommand(png, out), &log, &log), 0) << log;
    return out;
}

} // namespace

TEST(LibraryFormats, ReadAsTheLibrarysOwnDecoderReadsThem) {
    for (const LibraryKind& k : kinds()) {
        SCOPED_TRACE(k.extension);
        if (!haveProgram(k.tool)) GTEST_SKIP() << k.tool << " missing";
        TempDir dir;
        // Odd sizes catch row strides; the random one has every colour in it.
        for (const Bitmap& source : {gradientBitmap(37, 23), randomBitmap(16, 9, 7)}) {
            const std::string path = makeFixture(k, dir, source, "a" + std::to_string(source.width()));
            const Picture p = Picture::load(path);
            EXPECT_EQ(p.kind(), k.kind);
            EXPECT_EQ(PictureKindName(p), k.kindName);
            EXPECT_EQ(PictureKindLabel(p), k.kindName); // a still picture says nothing more
            EXPECT_EQ(PictureExtension(p), std::string(".") + k.extension);
            EXPECT_EQ(p.width(), source.width());
            EXPECT_EQ(p.height(), source.height());
            ASSERT_EQ(p.bitmap().width(), source.width());
            const std::optional<Bitmap> reference = k.reference(path, dir);
            ASSERT_TRUE(reference);
            ASSERT_EQ(reference->width(), source.width());
            ASSERT_EQ(reference->height(), source.height());
            EXPECT_LE(largestDifference(p.bitmap(), *reference), k.tolerance);
        }
    }
}

TEST(LibraryFormats, CutShortOrDamagedFilesAreRefusedWithOurMessage) {
    for (const LibraryKind& k : kinds()) {
        SCOPED_TRACE(k.extension);
        if (!haveProgram(k.tool)) GTEST_SKIP() << k.tool << " missing";
        TempDir dir;
        const std::string whole = makeFixture(k, dir, gradientBitmap(64, 48), "inteira");
        const Bytes bytes = readFile(whole);
        const Picture wholePicture = Picture::load(whole);
        std::vector<std::pair<std::string, Bytes>> damaged;
        for (size_t keep : {size_t(4), size_t(16), size_t(40), bytes.size() / 2, bytes.size() - 1})
            damaged.push_back({"cortada" + std::to_string(keep), Bytes(bytes.begin(), bytes.begin() + keep)});
        Bytes scrambled = bytes;
        for (size_t i = bytes.size() / 3; i < bytes.size(); i += 7) scrambled[i] ^= 0x5A;
        damaged.push_back({"embaralhada", scrambled});
        for (const auto& [name, content] : damaged) {
            SCOPED_TRACE(name);
            const std::string path = dir.file(name + "." + k.extension);
            writeFile(path, content);
            // Refused with our message, or, when what is missing is not part of
            // the picture (the end of a TIFF's last directory), the same
            // picture as the whole file. Scrambled data may decode (lossy data
            // has no checksum) to a picture of the same size.
            try {
                const Picture p = Picture::load(path);
                EXPECT_NE(name, "cortada" + std::to_string(bytes.size() / 2));
                ASSERT_EQ(p.width(), 64);
                ASSERT_EQ(p.bitmap().height(), 48);
                if (name != "embaralhada") {
                    EXPECT_EQ(firstDifference(p.bitmap(), wholePicture.bitmap()), "");
                }
            } catch (const PictureError& e) {
                expectOwnMessage(e.what(), path);
            }
        }
    }
}

TEST(LibraryFormats, AnimatedWebpGivesItsFirstFrameAndSaysItIsAnimated) {
    if (!haveProgram("img2webp")) GTEST_SKIP() << "img2webp missing";
    TempDir dir;
    const Bitmap first = randomBitmap(21, 13, 1), second = randomBitmap(21, 13, 2);
    writeFile(dir.file("1.png"), encodePng(first, PngOptions{}));
    writeFile(dir.file("2.png"), encodePng(second, PngOptions{}));
    std::string log;
    ASSERT_EQ(runProgram({"img2webp", "-lossless", dir.file("1.png"), dir.file("2.png"), "-o", dir.file("anim.webp")},
                         &log, &log),
              0)
        << log;
    const Picture p = Picture::load(dir.file("anim.webp"));
    EXPECT_EQ(p.kind(), PictureKind::WebP);
    EXPECT_EQ(p.frameCount(), 2);
    EXPECT_EQ(PictureKindName(p), "WebP");
    EXPECT_EQ(PictureKindLabel(p), "WebP (animado)");
    EXPECT_EQ(firstDifference(p.bitmap(), first), "");
}

// The layouts of 8-bit TIFF that are read, each against tifftopnm, and what
// is refused with a message that says why.
TEST(LibraryFormats, TiffLayoutsReadOrRefusedWithTheReason) {
    if (!haveProgram("convert") || !haveProgram("tifftopnm")) GTEST_SKIP() << "ImageMagick or netpbm missing";
    TempDir dir;
    writeFile(dir.file("fonte.png"), encodePng(gradientBitmap(29, 17), PngOptions{}));
    const struct {
        const char* name;
        std::vector<std::string> options; // ImageMagick's, between the source and the output
        const char* refusal;              // "" when the file is read
    } cases[] = {
        {"rgb-none", {"-depth", "8", "-compress", "none"}, ""},
        {"rgb-deflate", {"-depth", "8", "-compress", "zip"}, ""},
        {"rgb-planes", {"-depth", "8", "-interlace", "plane"}, ""},
        {"rgba", {"-depth", "8", "-alpha", "opaque", "-type", "TrueColorAlpha"}, ""},
        {"grey", {"-depth", "8", "-type", "Grayscale"}, ""},
        {"palette", {"-depth", "8", "-type", "Palette"}, ""},
        {"rgb-16", {"-depth", "16"}, "16 bits por amostra"},
        {"cmyk", {"-depth", "8", "-colorspace", "CMYK"}, "CMYK"},
        {"float", {"-depth", "32", "-define", "quantum:format=floating-point"}, "não são inteiros de 8 bits"},
        {"bilevel", {"-monochrome", "-type", "bilevel", "-depth", "1"}, "1 bits por amostra"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".tif");
        std::vector<std::string> command = {"convert", dir.file("fonte.png")};
        command.insert(command.end(), c.options.begin(), c.options.end());
        command.push_back(path);
        std::string log;
        ASSERT_EQ(runProgram(command, &log, &log), 0) << log;
        if (*c.refusal) {
            try {
                Picture::load(path);
                ADD_FAILURE() << "accepted";
            } catch (const PictureError& e) {
                const std::string text = e.what();
                EXPECT_NE(text.find("Arquivo TIFF não suportado"), std::string::npos) << text;
                EXPECT_NE(text.find(c.refusal), std::string::npos) << text;
                expectOwnMessage(text, path);
            }
            continue;
        }
        const Picture p = Picture::load(path);
        EXPECT_EQ(PictureKindLabel(p), "Tiff");
        const std::optional<Bitmap> reference = readWith({"tifftopnm", "-quiet", path});
        ASSERT_TRUE(reference);
        EXPECT_EQ(firstDifference(p.bitmap(), *reference), "");
    }
}

TEST(LibraryFormats, MultiPageTiffGivesItsFirstPageAndSaysSo) {
    if (!haveProgram("convert")) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    const Bitmap first = randomBitmap(19, 11, 3), second = randomBitmap(19, 11, 4);
    writeFile(dir.file("1.png"), encodePng(first, PngOptions{}));
    writeFile(dir.file("2.png"), encodePng(second, PngOptions{}));
    ASSERT_EQ(runProgram({"convert", dir.file("1.png"), dir.file("2.png"), "-depth", "8", dir.file("paginas.tiff")}), 0);
    const Picture p = Picture::load(dir.file("paginas.tiff"));
    EXPECT_EQ(p.kind(), PictureKind::Tiff);
    EXPECT_EQ(p.frameCount(), 2);
    EXPECT_EQ(PictureKindName(p), "Tiff");
    EXPECT_EQ(PictureKindLabel(p), "Tiff (várias páginas)");
    EXPECT_EQ(PictureExtension(p), ".tif");
    EXPECT_EQ(firstDifference(p.bitmap(), first), "");
}

TEST(LibraryFormats, AvifSequenceGivesItsFirstFrameAndSaysItIsAnimated) {
    if (!haveProgram("avifenc")) GTEST_SKIP() << "avifenc missing";
    TempDir dir;
    Bitmap red(24, 16, 24), blue(24, 16, 24);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x) red.setPixel(x, y, Rgb{230, 20, 20}), blue.setPixel(x, y, Rgb{20, 20, 230});
    writeFile(dir.file("1.png"), encodePng(red, PngOptions{}));
    writeFile(dir.file("2.png"), encodePng(blue, PngOptions{}));
    std::string log;
    ASSERT_EQ(runProgram({"avifenc", "-s", "10", "-d", "8", "-o", dir.file("anim.avif"), dir.file("1.png"),
                          dir.file("2.png")},
                         &log, &log),
              0)
        << log;
    const Picture p = Picture::load(dir.file("anim.avif"));
    EXPECT_EQ(p.kind(), PictureKind::Avif);
    EXPECT_EQ(p.frameCount(), 2);
    EXPECT_EQ(PictureKindLabel(p), "Avif (animado)");
    const Rgb c = p.bitmap().pixel(12, 8);
    EXPECT_GT(c.r, 200);
    EXPECT_LT(c.b, 50);
}

TEST(LibraryFormats, HeaderSizeBeyondTheLimitsIsRefusedBeforeDecoding) {
    // An extended WebP header claiming a 20,000 x 20,000 canvas, nothing behind it.
    Bytes webp = {'R', 'I', 'F', 'F', 22, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0,
                  0x02, 0, 0, 0, 0x1F, 0x4E, 0, 0x1F, 0x4E, 0};
    try {
        Picture::decode(webp, ".webp");
        ADD_FAILURE() << "accepted";
    } catch (const PictureError& e) {
        EXPECT_EQ(std::string(e.what()), "Imagem grande demais: 20000 x 20000");
    }
}

// libheif composes a grid's canvas at the size the grid's description gives,
// before it decodes a tile: a description far larger than the picture (or
// past the limits) is refused before that canvas is asked for. heif-enc
// writes its picture as a grid of one tile, described in the file's idat.
TEST(LibraryFormats, HeifGridCanvasFarLargerThanItsPictureIsRefused) {
    if (!haveProgram("heif-enc")) GTEST_SKIP() << "heif-enc missing";
    TempDir dir;
    writeFile(dir.file("fonte.png"), encodePng(gradientBitmap(64, 48), PngOptions{}));
    std::string log;
    ASSERT_EQ(runProgram({"heif-enc", "-q", "60", dir.file("fonte.png"), "-o", dir.file("grade.heic")}, &log, &log), 0) << log;
    const Bytes file = readFile(dir.file("grade.heic"));
    const Bytes described = {0, 0, 0, 0, 0, 64, 0, 48}; // version, flags, one row, one column, 64 x 48
    const auto at = std::search(file.begin(), file.end(), described.begin(), described.end());
    ASSERT_NE(at, file.end()) << "no grid of one tile in heif-enc's file";
    struct Case {
        int width, height;
        bool refused;
    };
    for (const Case c : {Case{64, 48, false}, Case{128, 96, false}, Case{20000, 10000, true}, Case{30000, 20000, true},
                         Case{65535, 65535, true}}) {
        Bytes patched = file;
        const size_t i = size_t(at - file.begin()) + 4;
        patched[i] = uint8_t(c.width >> 8), patched[i + 1] = uint8_t(c.width);
        patched[i + 2] = uint8_t(c.height >> 8), patched[i + 3] = uint8_t(c.height);
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        try {
            const Picture p = Picture::decode(patched, ".heic");
            EXPECT_FALSE(c.refused);
            if (c.width == 64) {
                EXPECT_EQ(p.width(), 64);
            }
        } catch (const PictureError& e) {
            // A canvas other than the picture's size is refused once decoded, if not before.
            EXPECT_TRUE(c.refused || c.width != 64) << e.what();
            EXPECT_EQ(std::string(e.what()), "Arquivo HEIF inválido");
        }
    }
}

// libheif 1.15 looks items up one by one through lists: a file of 8,000 grid
// items (300 KB) kept it reading for 10 to 30 s, and tens of thousands for
// minutes, in the explorer's listing as in a decode. More than 1,000 items
// are refused before libheif reads the file; 1,000 still reach it.
static Bytes heifOfGridItems(int items) {
    auto be = [](Bytes& b, uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto box = [&](const char* type, const Bytes& payload, int version = -1) {
        Bytes b;
        be(b, 8 + payload.size() + (version >= 0 ? 4 : 0), 4);
        b.insert(b.end(), type, type + 4);
        if (version >= 0) be(b, uint64_t(version) << 24, 4);
        b.insert(b.end(), payload.begin(), payload.end());
        return b;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    Bytes infes, associations, locations, count;
    be(count, uint64_t(items), 2);
    for (int i = 1; i <= items; ++i) {
        Bytes e;
        be(e, uint64_t(i), 2), be(e, 0, 2), e.insert(e.end(), {'g', 'r', 'i', 'd', 0});
        const Bytes one = box("infe", e, 2);
        infes.insert(infes.end(), one.begin(), one.end());
        be(associations, uint64_t(i), 2), associations.push_back(1), associations.push_back(0x81);
    }
    Bytes ipmaBody;
    be(ipmaBody, uint64_t(items), 4);
    const Bytes ispe = [&] { Bytes s; be(s, 64, 4), be(s, 48, 4); return box("ispe", s, 0); }();
    const Bytes grid = {0, 0, 0, 0, 0, 64, 0, 48}; // one tile, 64 x 48
    auto file = [&](uint64_t gridAt) {
        Bytes iloc = {0x44, 0x00};
        be(iloc, uint64_t(items), 2);
        for (int i = 1; i <= items; ++i) be(iloc, uint64_t(i), 2), be(iloc, 0, 2), be(iloc, 1, 2), be(iloc, gridAt, 4), be(iloc, grid.size(), 4);
        Bytes pitm;
        be(pitm, 1, 2);
        const Bytes hdlr = cat({Bytes(4, 0), Bytes{'p', 'i', 'c', 't'}, Bytes(13, 0)});
        const Bytes meta = box("meta", cat({box("hdlr", hdlr, 0), box("pitm", pitm, 0), box("iinf", cat({count, infes}), 0),
                                            box("iprp", cat({box("ipco", ispe), box("ipma", cat({ipmaBody, associations}), 0)})),
                                            box("iloc", iloc, 0)}),
                               0);
        return cat({box("ftyp", Bytes{'h', 'e', 'i', 'c', 0, 0, 0, 0, 'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'}), meta});
    };
    const Bytes head = file(0);
    return cat({file(head.size() + 8), box("mdat", grid)});
}

TEST(LibraryFormats, HeifOfMoreItemsThanAnyCameraWritesIsRefusedBeforeLibheifReadsIt) {
    for (const int items : {1000, 1001}) {
        SCOPED_TRACE(items);
        const Bytes file = heifOfGridItems(items);
        const HeaderSource source{file.size(), [&](uint64_t at, void* out, size_t n) {
                                      if (at > file.size() || n > file.size() - at) return false;
                                      std::memcpy(out, file.data() + at, n);
                                      return true;
                                  }};
        const bool refused = items > 1000;
        EXPECT_EQ(heifHeaderSize(source).has_value(), !refused);
        try {
            Picture::decode(file, ".heic");
            ADD_FAILURE() << "accepted"; // its grid has no tile
        } catch (const PictureError& e) {
            // Our walk's refusal, or libheif's failure to decode the grid it read.
            EXPECT_EQ(std::string(e.what()), refused ? "Arquivo HEIF inválido" : "Arquivo HEIF truncado ou inválido");
        }
    }
}
