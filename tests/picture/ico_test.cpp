/*
 * Builds small icon and cursor files in memory and checks the size read from them, the refusal of
 * malformed directories and what a loaded icon reports about itself. The image bytes are all
 * zeros, so the expected sizes can come only from the directory entries.
 */
#include "picture/bmp_pcx_testing.h"
#include "picture/picture.h"

#include <gtest/gtest.h>

using namespace tavorn;
using namespace tavorn::test;

namespace {

// An icon directory with one entry pointing at `payload` bytes after it.
Bytes icon(unsigned w, unsigned h, unsigned count = 1, unsigned type = 1, size_t payload = 40) {
    ByteWriter f;
    f.u16(0).u16(type).u16(count);
    // Every entry points at the same payload, just past the directory: with two entries the offset
    // is 6 + 16 * 2 = 38.
    for (unsigned i = 0; i < count; ++i)
        f.u8(w).u8(h).u8(0).u8(0).u16(1).u16(32).u32(uint32_t(payload)).u32(uint32_t(6 + 16 * count));
    f.zeros(payload);
    return f.bytes;
}

} // namespace

TEST(Ico, SizeOfTheFirstImage) {
    EXPECT_EQ(icoSize(icon(32, 48)), (std::array<int, 2>{32, 48}));
    // A size byte cannot hold 256, so a stored 0 means 256.
    EXPECT_EQ(icoSize(icon(0, 0)), (std::array<int, 2>{256, 256}));
    EXPECT_EQ(icoSize(icon(16, 16, 3, 2)), (std::array<int, 2>{16, 16})); // a cursor file
}

TEST(Ico, MalformedDirectoriesAreRefused) {
    // Each case spoils one thing in a valid icon, bar the empty and all-zero ones. The second
    // image's offset sits at byte 6 + 16 + 12 = 34; set to 200, it lies beyond the 78-byte file.
    std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"count 0", icon(16, 16, 0)},
        {"type 3", icon(16, 16, 1, 3)},
        {"truncated directory", [] { Bytes b = icon(16, 16, 4, 1, 0); b.resize(6 + 16 * 2); return b; }()},
        {"image past the end", [] { Bytes b = icon(16, 16); b.resize(b.size() - 1); return b; }()},
        {"reserved set", [] { Bytes b = icon(16, 16); b[0] = 1; return b; }()},
        {"second image past the end", [] { Bytes b = icon(16, 16, 2, 1, 40); b[6 + 16 + 12] = 200; return b; }()},
        {"200 zero bytes", Bytes(200, 0)},
    };
    for (const auto& [name, bytes] : cases) EXPECT_THROW(icoSize(bytes), PictureError) << name;
}

// The stored height 0 must come back as 256 here too, and the upper-case extension must not
// matter.
TEST(Ico, LoadsAsTheUnsupportedKind) {
    TempDir dir;
    writeFile(dir.file("a.ICO"), icon(24, 0));
    Picture p = Picture::load(dir.file("a.ICO"));
    EXPECT_EQ(p.kind(), PictureKind::Other);
    EXPECT_EQ(PictureKindName(p), "nil");
    EXPECT_EQ(p.otherKindName(), "Ícone");
    EXPECT_EQ(PictureExtension(p), "");
    EXPECT_EQ(p.width(), 24);
    EXPECT_EQ(p.height(), 256);
    EXPECT_THROW(p.encode(), PictureError);
}

TEST(Ico, ReadsImageMagickIcons) {
    if (!haveProgram("convert")) GTEST_SKIP() << "ImageMagick missing";
    TempDir dir;
    // Unequal sides would expose swapped width and height.
    ASSERT_EQ(runProgram({"convert", "-size", "48x32", "xc:red", dir.file("r.ico")}), 0);
    EXPECT_EQ(icoSize(readFile(dir.file("r.ico"))), (std::array<int, 2>{48, 32}));
}
