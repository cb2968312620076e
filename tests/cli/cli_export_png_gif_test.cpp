// tavorn export to .png and .gif: the options reach the files.
#include "picture/codecs.h"
#include "picture/picture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

using namespace tavorn;
using namespace tavorn::test;

namespace {

// Exports one small picture with different options and looks for their traces in the bytes of the
// result. For PNG, factsOf walks the file and fills this record, which shows settings that decoded
// pixels can't reveal. For GIF, and for the pixels themselves, the project's decoders are used.
// The fixture writes the shared input before each test and run starts the program. The -1 values
// mean that a fact was not found, so they can't pass for a real 0.
struct PngFacts {
    int interlace = -1;
    bool trns = false;
    Bytes trnsData;
    int zlibLevelBits = -1;
    std::vector<int> filters; // filter byte of every row (non-interlaced files)
};

// PNG stores integers with the high byte first: 00 00 00 0D is 13.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

PngFacts factsOf(const Bytes& png, size_t rowBytes) {
    PngFacts f;
    Bytes z;
    // Starts after the 8-byte signature. A chunk is length, type, data and CRC, so 12 bytes come
    // on top of the data: the 13-byte IHDR at 8 puts the next chunk at 33.
    for (size_t pos = 8; pos + 12 <= png.size();) {
        uint32_t len = be32(&png[pos]);
        std::string type(reinterpret_cast<const char*>(&png[pos + 4]), 4);
        const uint8_t* d = &png[pos + 8];
        // The interlace method is the last of the 13 IHDR bytes.
        if (type == "IHDR") f.interlace = d[12];
        if (type == "tRNS") {
            f.trns = true;
            f.trnsData.assign(d, d + len);
        }
        // The image data may be split over several IDAT chunks that form one zlib stream, so the
        // pieces are joined in file order before unpacking.
        if (type == "IDAT") z.insert(z.end(), d, d + len);
        pos += 12 + len;
    }
    // The top two bits of the second zlib byte hold the level class: 0xDA gives 3, 0x9C gives 2
    // and 0x01 gives 0.
    if (z.size() >= 2) f.zlibLevelBits = z[1] >> 6;
    // uncompress needs the whole room up front. If 64 MiB were too little, it would fail and
    // filters would stay empty.
    Bytes raw(64 << 20);
    uLongf n = raw.size();
    // Each row starts with its filter byte: with 144 row bytes they sit at 0, 145, 290 and so on.
    // Interlaced passes have rows of other lengths, so they are left out.
    if (uncompress(raw.data(), &n, z.data(), uLong(z.size())) == Z_OK && f.interlace == 0)
        for (size_t at = 0; at < n; at += rowBytes + 1) f.filters.push_back(raw[at]);
    return f;
}

class CliExport : public ::testing::Test {
protected:
    void SetUp() override {
        src = gradientBitmap(48, 32);
        input = dir.file("in.png");
        writeFile(input, encodePng(src, PngOptions{}));
    }
    int run(std::vector<std::string> args, std::string* out = nullptr, std::string* err = nullptr) {
        // args is a copy, so the insertion doesn't reach the caller's list.
        args.insert(args.begin(), {TAVORN_CLI_PATH, "export"});
        return runProgram(args, out, err);
    }
    TempDir dir;
    Bitmap src;
    std::string input;
};

} // namespace

TEST_F(CliExport, PngOptionsReachTheFile) {
    struct Case {
        std::vector<std::string> options;
        int filter;
        int levelBits; // zlib FLEVEL: 0 fastest .. 3 best
        int interlace;
    };
    // The first row pins the defaults: Paeth filter (4) and best compression. Rows that leave out
    // the level therefore expect 3 too, while level 6 gives 2 and level 1 gives 0. Filter -1 skips
    // the row check for the interlaced file.
    const std::vector<Case> cases = {
        {{}, 4, 3, 0},
        {{"--png-level", "0", "--png-filter", "none"}, 0, 0, 0},
        {{"--png-filter", "sub", "--png-level", "6"}, 1, 2, 0},
        {{"--png-filter", "up"}, 2, 3, 0},
        {{"--png-filter", "average", "--png-level", "1"}, 3, 0, 0},
        {{"--png-interlace"}, -1, 3, 1},
    };
    for (const Case& c : cases) {
        std::string out = dir.file("out.png"), text, err;
        std::vector<std::string> args = {input, out};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(run(args, &text, &err), 0) << err;
        Bytes file = readFile(out);
        EXPECT_EQ(text, "Tamanho: " + std::to_string(file.size()) + " bytes\n");
        PngFacts f = factsOf(file, 48 * 3);
        EXPECT_EQ(f.interlace, c.interlace);
        EXPECT_EQ(f.zlibLevelBits, c.levelBits);
        EXPECT_FALSE(f.trns);
        if (c.filter >= 0) {
            ASSERT_EQ(f.filters.size(), 32u);
            for (int v : f.filters) EXPECT_EQ(v, c.filter);
        }
        PngDecoded d = decodePng(file);
        // PNG is lossless, so none of these options may change a pixel.
        EXPECT_EQ(d.bitmap, src);
        if (haveProgram("pngcheck")) {
            EXPECT_EQ(runProgram({"pngcheck", out}, &text), 0) << text;
        }
    }
}

TEST_F(CliExport, PngTransparencyIsChosenOrKeptFromTheOriginal) {
    std::string out = dir.file("t.png");
    ASSERT_EQ(run({input, out, "--png-transparent", "102030"}), 0);
    PngFacts f = factsOf(readFile(out), 48 * 3);
    ASSERT_TRUE(f.trns);
    // A truecolour tRNS holds two bytes per sample, high byte first, so 102030 becomes 00 10 00 20
    // 00 30.
    EXPECT_EQ(f.trnsData, (Bytes{0, 0x10, 0, 0x20, 0, 0x30}));

    // A PNG original with a tRNS colour keeps it without the option.
    Bitmap marked = src;
    marked.transparent = Rgb{1, 2, 3};
    writeFile(dir.file("marked.png"), encodePng(marked, {}));
    ASSERT_EQ(run({dir.file("marked.png"), out}), 0);
    EXPECT_EQ(decodePng(readFile(out)).bitmap.transparent, (std::optional<Rgb>(Rgb{1, 2, 3})));
}

TEST_F(CliExport, GifTransparencyOnlyForAColourOfTheTable) {
    std::string out = dir.file("out.gif");
    const Rgb present = src.pixel(0, 0);
    char hex[8];
    // Six digits and the terminator take 7 of the 8 bytes.
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", present.r, present.g, present.b);
    // The first colour is taken from the picture. The second is expected to be missing from the
    // table: the export still succeeds, only without transparency.
    for (auto [colour, expectFlag] : {std::pair<std::string, bool>{hex, true}, {"010203", false}}) {
        std::string err;
        ASSERT_EQ(run({input, out, "--gif-transparent", colour}, nullptr, &err), 0) << err;
        Bytes g = readFile(out);
        // 13 bytes are the signature (6) and the screen descriptor (7), so the six read next
        // exist.
        ASSERT_GT(g.size(), 13u);
        EXPECT_EQ(std::string(g.begin(), g.begin() + 6), "GIF89a");
        GifDecoded d = decodeGif(g);
        EXPECT_EQ(d.transparentIndex.has_value(), expectFlag) << colour;
        if (expectFlag) {
            EXPECT_EQ(d.bitmap.palette()[size_t(*d.transparentIndex)], present);
        }
    }
}

TEST_F(CliExport, BadOptionsAndBrokenInputFail) {
    std::string out = dir.file("bad.png"), err;
    EXPECT_EQ(run({input, out, "--png-level", "12"}, nullptr, &err), 2);
    EXPECT_EQ(run({input, out, "--png-filter", "zigzag"}, nullptr, &err), 2);
    EXPECT_EQ(run({input, out, "--gif-transparent", "xyz"}, nullptr, &err), 2);
    EXPECT_FALSE(std::filesystem::exists(out));
    // The signature is complete, but the first chunk's length stops after two of its four bytes.
    writeFile(dir.file("broken.png"), Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0});
    EXPECT_NE(run({dir.file("broken.png"), out}, nullptr, &err), 0);
    EXPECT_NE(err.find("PNG"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(out));
}
