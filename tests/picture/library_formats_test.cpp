// The kinds read through their own libraries, against those libraries' own
// command-line tools: files made by the tools' encoders, pixels compared with
// the tools' decoders, and files cut short or made hostile refused with a
// Portuguese message of our own.
#include "picture/picture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
    return k;
}

// Largest difference of one channel between two pictures of the same size.
int largestDifference(const Bitmap& a, const Bitmap& b) {
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const Rgb p = a.pixel(x, y), q = b.pixel(x, y);
            worst = std::max({worst, std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b)});
        }
    return worst;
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
            try {
                const Picture p = Picture::load(path);
                // A scrambled file may still decode (lossy data has no checksum): then it is whole.
                EXPECT_EQ(name, "embaralhada");
                EXPECT_EQ(p.width(), 64);
                EXPECT_EQ(p.bitmap().height(), 48);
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
