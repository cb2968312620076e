// Damaged copies of valid files: each must decode or fail with a PictureError;
// the sanitizer build turns any read outside the input into a failure.
#include "picture/bmp_pcx_testing.h"
#include "picture/picture.h"

#include <gtest/gtest.h>

#include <random>

using namespace tavorn;
using namespace tavorn::test;

namespace {

template <class Decode>
void damageAndDecode(const Bytes& valid, Decode decode, uint32_t seed) {
    std::mt19937 rng(seed);
    for (int round = 0; round < 300; ++round) {
        Bytes b = valid;
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            size_t at = rng() % b.size();
            // Headers matter most: aim half of the edits at the first 70 bytes.
            if (rng() & 1) at %= std::min<size_t>(b.size(), 70);
            b[at] = uint8_t(rng());
        }
        if (rng() % 4 == 0) b.resize(rng() % b.size());
        try {
            decode(b);
        } catch (const PictureError&) {
        }
    }
}

} // namespace

TEST(Damage, BmpFilesNeverCrashTheReader) {
    for (int bpp : {1, 4, 8, 15, 16, 24, 32})
        damageAndDecode(encodeBmp(paletteTestBitmap(13, 7, bpp, uint32_t(bpp))), decodeBmp, uint32_t(bpp));
    // RLE8 and RLE4 files as ImageMagick writes them.
    if (haveProgram("convert")) {
        TempDir dir;
        writeFile(dir.file("a.bmp"), encodeBmp(gradientBitmap(23, 11)));
        ASSERT_EQ(runProgram({"convert", dir.file("a.bmp"), "-type", "Palette", "-colors", "60", "-compress", "RLE",
                              dir.file("rle8.bmp")}),
                  0);
        damageAndDecode(readFile(dir.file("rle8.bmp")), decodeBmp, 99);
    }
}

TEST(Damage, PcxFilesNeverCrashTheReader) {
    for (int bpp : {1, 4, 8, 24})
        damageAndDecode(encodePcx(paletteTestBitmap(13, 7, bpp, uint32_t(bpp))), decodePcx, uint32_t(bpp) + 50);
}

TEST(Damage, IconDirectoriesNeverCrashTheReader) {
    ByteWriter f;
    f.u16(0).u16(1).u16(2);
    for (int i = 0; i < 2; ++i) f.u8(16).u8(16).u8(0).u8(0).u16(1).u16(32).u32(10).u32(38);
    f.zeros(10);
    damageAndDecode(f.bytes, icoSize, 7);
}
