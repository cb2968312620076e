// Metafile headers: good ones measured, anything else refused.
#include "picture/metafile_testing.h"
#include "picture/picture.h"

#include <gtest/gtest.h>

using namespace tavorn;
using namespace tavorn::test;

TEST(Metafile, GoodHeadersGiveTheirSize) {
    EXPECT_EQ(emfSize(emfFile(640, 480)), (std::array<int, 2>{640, 480}));
    EXPECT_EQ(wmfSize(wmfFile(1440, 720, 1440)), (std::array<int, 2>{96, 48})); // one inch by half an inch
    // At 96 units per inch the scale is one to one, so 300 x 200 stays as it is. The case above
    // comes to 1440 * 96 / 1440 = 96 and 720 * 96 / 1440 = 48.
    EXPECT_EQ(wmfSize(wmfFile(300, 200, 96)), (std::array<int, 2>{300, 200}));
    EXPECT_EQ(wmfSize(wmfFile(0, 0, 0)), (std::array<int, 2>{0, 0})); // no placeable header: no size
}

TEST(Metafile, MalformedHeadersAreRefused) {
    // Both helpers take the bytes by value, so each case spoils its own copy and the shared emf
    // and wmf stay good.
    auto cut = [](Bytes b, size_t n) { b.resize(n); return b; };
    auto poke = [](Bytes b, size_t at, uint8_t v) { b[at] = v; return b; };
    const Bytes emf = emfFile(64, 32), wmf = wmfFile(300, 200, 96);
    // For the inverted bounds, left (byte 8) becomes 5 while right (byte 16) falls from 63 to 0.
    const std::vector<std::pair<const char*, Bytes>> emfCases = {
        {"200 zero bytes", Bytes(200, 0)},
        {"short", cut(emf, 60)},
        {"signature", poke(emf, 40, 'X')},
        {"record type", poke(emf, 0, 2)},
        {"file size past the end", cut(emf, emf.size() - 4)},
        {"inverted bounds", [&] { Bytes b = emf; b[16] = 0; b[17] = 0; b[8] = 5; return b; }()},
    };
    for (const auto& [name, bytes] : emfCases) EXPECT_THROW(emfSize(bytes), PictureError) << "emf " << name;
    // The standard header follows the 22-byte placeable one, so its type is at byte 22. Clearing
    // the units per inch at byte 14 would also upset the XOR checksum at byte 20. The XOR with 96
    // there corrects it, so the refusal has to come from the zero itself.
    const std::vector<std::pair<const char*, Bytes>> wmfCases = {
        {"200 zero bytes", Bytes(200, 0)},
        {"checksum", poke(wmf, 20, uint8_t(wmf[20] ^ 1))},
        {"zero units per inch", [&] { Bytes b = wmfFile(300, 200, 96); b[14] = 0; b[20] ^= 96; return b; }()},
        {"standard header type", poke(wmf, 22, 7)},
        {"standard header version", poke(wmfFile(1, 1, 0), 4, 0x20)},
        {"size past the end", cut(wmf, wmf.size() - 2)},
    };
    for (const auto& [name, bytes] : wmfCases) EXPECT_THROW(wmfSize(bytes), PictureError) << "wmf " << name;
}

TEST(Metafile, LoadsAsTheUnsupportedKindNamed) {
    TempDir dir;
    writeFile(dir.file("a.EMF"), emfFile(20, 10));
    writeFile(dir.file("b.wmf"), wmfFile(300, 200, 96));
    writeFile(dir.file("lixo.emf"), Bytes(200, 0));
    Picture a = Picture::load(dir.file("a.EMF"));
    EXPECT_EQ(a.kind(), PictureKind::Other);
    EXPECT_EQ(a.otherKindName(), "Metarquivo EMF");
    EXPECT_EQ(a.width(), 20);
    EXPECT_EQ(a.height(), 10);
    EXPECT_EQ(PictureKindName(a), "nil");
    EXPECT_EQ(Picture::load(dir.file("b.wmf")).otherKindName(), "Metarquivo WMF");
    EXPECT_THROW(Picture::load(dir.file("lixo.emf")), PictureError);
}
