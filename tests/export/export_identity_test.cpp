// The export's BMP, PCX and GIF files and its brightness and inversion passes
// must stay byte for byte what they were when each ran row by row on one
// thread: the hashes below were taken from that code, for pictures this test
// makes itself. Heights and widths are uneven so every band, row padding and
// interlace pass ends somewhere odd.
#include "export/export_brightness.h"
#include "export/export_encode.h"
#include "support/test_support.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

using namespace tavorn;
using namespace tavorn::test;

namespace {

// Each byte is mixed in by xor and then a multiplication that wraps at 64 bits, so order matters.
// Passing an earlier result as h continues that hash over further data. The start value and the
// multiplier are built into the hashes in the tables below: changing either one invalidates them.
uint64_t fnv1a(const uint8_t* p, size_t n, uint64_t h = 1469598103934665603ull) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

std::string hex(uint64_t h) {
    char s[19];
    // Leading zeros are kept, since the expected strings have 16 digits even when the first is 0,
    // as in 079f67ac37a577c5. With the terminator that takes 17 of the 19 bytes.
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(h));
    return s;
}

std::string hashOf(const Bytes& b) { return hex(fnv1a(b.data(), b.size())); }

// Every pixel row, the depth and the table.
std::string hashOf(const Bitmap& b) {
    const int dims[3] = {b.width(), b.height(), b.bpp()};
    // The shape goes in first, so the same bytes laid out as another width and height give another
    // hash.
    uint64_t h = fnv1a(reinterpret_cast<const uint8_t*>(dims), sizeof dims);
    // The full stride is hashed, so the padding after the last pixel has to come out the same too,
    // not just the pixels.
    for (int y = 0; y < b.height(); ++y) h = fnv1a(b.row(y), b.stride(), h);
    for (const Rgb& c : b.palette()) {
        // The components are copied out in a fixed order, so the hash does not depend on how Rgb
        // lies in memory.
        const uint8_t e[3] = {c.r, c.g, c.b};
        h = fnv1a(e, 3, h);
    }
    return hex(h);
}

// Photo-like: smooth shading, hard edges and a little grain, so a GIF has to
// drop low bits to count its colours, with flat runs for PCX (one longer
// than a run can say, and values that need a run byte of their own).
Bitmap photo(int w, int h) {
    Bitmap b(w, h, 24);
    // One sequence runs on through all rows, so the pixels must be made in exactly this order to
    // give the picture the hashes were taken from.
    uint32_t grain = 12345;
    for (int y = 0; y < h; ++y) {
        uint8_t* r = b.row(y);
        for (int x = 0; x < w; ++x) {
            grain = grain * 1664525u + 1013904223u;
            // The top three bits give 0 to 7, so the grain lies between -3 and 4.
            const int n = int(grain >> 29) - 3;
            // The first five rows of every 37 start with 150 equal pixels. A PCX run holds at most
            // 63, so such a stretch splits into 63, 63 and 24. The value 0xC7 has both top bits
            // set, which PCX reserves for run bytes, while 0x10 can stand alone.
            const bool flat = y % 37 < 5 && x < 150;
            // Tiles of 41 by 29 pixels step through 0, 40 and 80. At x 100, y 60 the tile is
            // column 2, row 2, and 4 % 3 = 1 gives 40.
            const int edge = ((x / 41 + y / 29) % 3) * 40;
            // Shading, edge and grain together can leave the byte range. Without the clamp a -3 at
            // the dark side would wrap to 253.
            auto ch = [&](int v) { return uint8_t(std::clamp(v, 0, 255)); };
            r[3 * x] = flat ? 0xC7 : ch(x * 255 / w + edge / 2 + n);
            r[3 * x + 1] = flat ? 0xC7 : ch(y * 255 / h + n);
            r[3 * x + 2] = flat ? 0x10 : ch(255 - (x + y) * 255 / (w + h) + edge - 20 - n);
        }
    }
    return b;
}

// A 32 bpp copy whose fourth bytes are not all the same.
Bitmap with32(const Bitmap& rgb) {
    Bitmap b = rgb.convertedTo(32);
    // The value wraps at 256: x 40 in row 0 gives 280, stored as 24. The file cases expect the
    // same hashes from this copy as from the 24 bpp picture in the smaller BMP depths, PCX and
    // GIF, so there the fourth byte must have no effect.
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) b.row(y)[4 * x + 3] = uint8_t(x * 7 + y);
    return b;
}

// Members are initialised in the order they are declared, so rgb must stay ahead of the pictures
// converted from it.
struct Sources {
    Bitmap rgb = photo(523, 301);
    Bitmap rgba = with32(rgb);
    Bitmap few = fewColours(389, 211, 200, 7);
    Bitmap p8 = rgb.convertedTo(8);
    Bitmap p4 = rgb.convertedTo(4);
    Bitmap p1 = rgb.convertedTo(1);
    Bitmap c15 = rgb.convertedTo(15);
    Bitmap c16 = rgb.convertedTo(16);
};

const Sources& sources() {
    // The pictures are made once, at the first call, and then shared by the tests that use them.
    // They are const because a change made by one test would alter the hashes of the next.
    static const Sources s;
    return s;
}

struct FileCase {
    const char* name;
    // A function handing out a reference keeps the table from holding a copy of a large picture in
    // each row.
    std::function<const Bitmap&()> source;
    ExportFormat format;
    std::function<void(ExportOptions&)> set;
    const char* hash;
};

} // namespace

TEST(ExportIdentity, FilesAreByteForByteWhatTheyWere) {
    const Sources& s = sources();
    // The return type has to be spelled out. Left to deduction the lambda would return a copy, and
    // the reference that std::function passes on would dangle.
    auto rgb = [&]() -> const Bitmap& { return s.rgb; };
    auto rgba = [&]() -> const Bitmap& { return s.rgba; };
    auto few = [&]() -> const Bitmap& { return s.few; };
    auto p8 = [&]() -> const Bitmap& { return s.p8; };
    auto p4 = [&]() -> const Bitmap& { return s.p4; };
    auto p1 = [&]() -> const Bitmap& { return s.p1; };
    auto c15 = [&]() -> const Bitmap& { return s.c15; };
    auto c16 = [&]() -> const Bitmap& { return s.c16; };
    auto depth = [](BmpDepth d, int display = 32) {
        // d and display are captured by value, because the setter runs long after this call has
        // returned. display is given in the two Automatic rows of the table, which expect the same
        // files as the fixed 24 and 32 bpp depths.
        return [d, display](ExportOptions& o) {
            o.depth = d;
            o.displayBpp = display;
        };
    };
    auto gif = [](bool interlace, bool transparent, Rgb colour = {255, 255, 0}) {
        // Captured by value for the same reason as in depth.
        return [=](ExportOptions& o) {
            o.gifInterlace = interlace;
            o.gifTransparent = transparent;
            o.gifColor = colour;
        };
    };
    auto none = [](ExportOptions&) {};
    using F = ExportFormat;
    // Equal hashes in different rows are meant. BMP at 8 bpp is the same file from the 24, 32 and
    // 8 bpp sources, and the plain GIF from 24 bpp is the same with transparency on and off, so
    // the yellow asked for leaves no trace in that picture.
    const FileCase cases[] = {
        {"bmp 24 from 24", rgb, F::Bitmap, depth(BmpDepth::Bpp24), "81fb9fc3a06370cb"},
        {"bmp 32 from 24", rgb, F::Bitmap, depth(BmpDepth::Bpp32), "f58e794b737d1dd1"},
        {"bmp auto 24 from 24", rgb, F::Bitmap, depth(BmpDepth::Automatic, 24), "81fb9fc3a06370cb"},
        {"bmp auto 32 from 24", rgb, F::Bitmap, depth(BmpDepth::Automatic, 32), "f58e794b737d1dd1"},
        {"bmp 16 from 24", rgb, F::Bitmap, depth(BmpDepth::Bpp16), "bcc9335cda2a96b5"},
        {"bmp 15 from 24", rgb, F::Bitmap, depth(BmpDepth::Bpp15), "bbacf2f7e88b8c0e"},
        {"bmp 8 from 24", rgb, F::Bitmap, depth(BmpDepth::Bpp8), "c8eb3017798361d3"},
        {"bmp 4 from 24", rgb, F::Bitmap, depth(BmpDepth::Bpp4), "c928dab483b5cae0"},
        {"bmp 1 from 24", rgb, F::Bitmap, depth(BmpDepth::Bpp1), "1de43f74905396f1"},
        {"bmp 32 from 32", rgba, F::Bitmap, depth(BmpDepth::Bpp32), "c67841e571ec0a92"},
        {"bmp 24 from 32", rgba, F::Bitmap, depth(BmpDepth::Bpp24), "81fb9fc3a06370cb"},
        {"bmp 8 from 32", rgba, F::Bitmap, depth(BmpDepth::Bpp8), "c8eb3017798361d3"},
        {"bmp 24 from 8", p8, F::Bitmap, depth(BmpDepth::Bpp24), "26df7a474a12f945"},
        {"bmp 8 from 8", p8, F::Bitmap, depth(BmpDepth::Bpp8), "c8eb3017798361d3"},
        {"bmp 4 from 4", p4, F::Bitmap, depth(BmpDepth::Bpp4), "c928dab483b5cae0"},
        {"bmp 1 from 1", p1, F::Bitmap, depth(BmpDepth::Bpp1), "1de43f74905396f1"},
        {"bmp 16 from 16", c16, F::Bitmap, depth(BmpDepth::Bpp16), "bcc9335cda2a96b5"},
        {"bmp 15 from 15", c15, F::Bitmap, depth(BmpDepth::Bpp15), "bbacf2f7e88b8c0e"},
        {"bmp 24 from 15", c15, F::Bitmap, depth(BmpDepth::Bpp24), "0d307fbe0a906f8b"},
        {"pcx from 24", rgb, F::Pcx, none, "bb942838117484d5"},
        {"pcx from 32", rgba, F::Pcx, none, "bb942838117484d5"},
        {"pcx from 8", p8, F::Pcx, none, "e9d8cf0653d46769"},
        {"pcx from 4", p4, F::Pcx, none, "fc499033654fced8"},
        {"pcx from 1", p1, F::Pcx, none, "079f67ac37a577c5"},
        {"pcx from 16", c16, F::Pcx, none, "9f502caa689c0508"},
        {"pcx from 15", c15, F::Pcx, none, "1d6982f457c90f3e"},
        {"pcx from few colours", few, F::Pcx, none, "3b7a1d6b989b1c7f"},
        {"gif from 24", rgb, F::Gif, gif(false, true), "f70551588eda3676"},
        {"gif from 24 interlaced", rgb, F::Gif, gif(true, true), "771dced3c34eac8f"},
        {"gif from 24 opaque", rgb, F::Gif, gif(false, false), "f70551588eda3676"},
        {"gif from 32", rgba, F::Gif, gif(false, true), "f70551588eda3676"},
        {"gif from 32 interlaced", rgba, F::Gif, gif(true, false), "771dced3c34eac8f"},
        {"gif from 16", c16, F::Gif, gif(false, true), "d05d85d44a1a7934"},
        {"gif from 15 interlaced", c15, F::Gif, gif(true, true), "e23808e5bd3245c2"},
        {"gif from few colours", few, F::Gif, gif(false, true), "9b823b9c49a9219b"},
        {"gif from few colours interlaced", few, F::Gif, gif(true, false), "79c508f7b90ae7ce"},
        {"gif from 8", p8, F::Gif, gif(false, true, {255, 255, 0}), "277507ae9cf80315"},
        {"gif from 8 interlaced", p8, F::Gif, gif(true, true, {0, 0, 0}), "dffdacc562d273cc"},
        {"gif from 4", p4, F::Gif, gif(false, true, {128, 0, 0}), "7bf60da77006a70e"},
        {"gif from 1 interlaced", p1, F::Gif, gif(true, true), "ee3affaacc7af426"},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from fresh options, because its setter touches only some of the
        // fields.
        ExportOptions opt;
        c.set(opt);
        const Bytes bytes = encodeExport(c.source(), c.format, opt);
        EXPECT_EQ(hashOf(bytes), c.hash) << c.name;
        // The preview path must give the same file, so that what the window shows and measures is
        // what gets saved.
        EXPECT_EQ(encodeExportForPreview(c.source(), c.format, opt).bytes, bytes);
    }
}

TEST(ExportIdentity, BrightnessAndInversionAreWhatTheyWere) {
    const Sources& s = sources();
    struct Case {
        const char* name;
        // A reference is enough here, since the pictures live until the program ends.
        const Bitmap& source;
        int percent;
        bool invert;
        const char* hash;
    } cases[] = {
        {"24 +30", s.rgb, 30, false, "be09d18b9f08a599"},
        {"24 -45", s.rgb, -45, false, "d4c21c4a7a4b77bb"},
        {"24 +2 (halves)", s.rgb, 2, false, "177eabb8ddf4b17e"},
        {"24 +100", s.rgb, 100, false, "f7ec01a35229e7b1"},
        {"24 inverted", s.rgb, 0, true, "a5c218b0119361f9"},
        {"24 +30 inverted", s.rgb, 30, true, "e5b5b9be7c0be1e6"},
        {"24 -100 inverted", s.rgb, -100, true, "f5198131e1a7938b"},
        {"32 +30", s.rgba, 30, false, "f620e6c46730c682"},
        {"32 -45 inverted", s.rgba, -45, true, "905b2712612d8d7d"},
        {"16 +30 inverted", s.c16, 30, true, "2df4e23b95d06a22"},
        {"8 -20", s.p8, -20, false, "64f4c647311de2b2"},
        {"4 +50 inverted", s.p4, 50, true, "4a221f2f4ba9fdb8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // This call makes its own bitmap, while the second one below is handed one to reuse. That
        // one was made with 7 percent and the opposite inversion, so pixels left over from it
        // would change the hash.
        const Bitmap fresh = ExportAdjusted(c.source, c.percent, c.invert);
        EXPECT_EQ(hashOf(fresh), c.hash) << c.name;
        // Into another picture's pixels, as the window recycles them.
        EXPECT_EQ(hashOf(ExportAdjusted(c.source, c.percent, c.invert, ExportAdjusted(c.source, 7, !c.invert))), c.hash);
    }
}

namespace {

int writeBytes(GifFileType* gif, const GifByteType* in, int length) {
    // UserData is the pointer given to EGifOpen. Returning the full length tells giflib that
    // everything was written; a smaller number would count as a write error.
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), in, in + length);
    return length;
}

// The file giflib itself writes for the picture, line by line.
Bytes giflibsOwnGif(const Bitmap& p, int bits, bool interlace) {
    Bytes out;
    int err = 0;
    GifFileType* g = EGifOpen(&out, writeBytes, &err);
    // The version goes out with the screen description, so it has to be chosen before that is
    // written.
    EGifSetGifVersion(g, true);
    // giflib accepts only powers of two as a map size. The picture must have at least as many
    // palette entries, since the loop reads them without a check.
    ColorMapObject* map = GifMakeMapObject(1 << bits, nullptr);
    for (int i = 0; i < (1 << bits); ++i) {
        const Rgb c = p.palette()[size_t(i)];
        map->Colors[i] = GifColorType{c.r, c.g, c.b};
    }
    EGifPutScreenDesc(g, p.width(), p.height(), bits, 0, map);
    GraphicsControlBlock gcb{};
    // The zeroed block would otherwise name entry 0 as transparent.
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(g, 0, 0, p.width(), p.height(), interlace, nullptr);
    std::vector<int> rows;
    if (interlace) {
        // giflib writes lines in the order it is given them, so the four interlace passes are laid
        // out here. For 157 rows they hold 20, 20, 39 and 78 rows, which add up to 157.
        for (int start : {0, 4, 2, 1})
            for (int y = start; y < p.height(); y += start == 0 || start == 4 ? 8 : start == 2 ? 4 : 2) rows.push_back(y);
    } else {
        for (int y = 0; y < p.height(); ++y) rows.push_back(y);
    }
    // EGifPutLine wants a writable buffer, so each row of the const picture is copied first.
    std::vector<GifPixelType> line(size_t(p.width()));
    for (int y : rows) {
        // Only the width is copied, which leaves out row padding and relies on one byte per pixel.
        std::memcpy(line.data(), p.row(y), line.size());
        EGifPutLine(g, line.data(), p.width());
    }
    GifFreeMapObject(map);
    // Closing writes the trailer, so out is a complete file only after this.
    EGifCloseFile(g, &err);
    return out;
}

} // namespace

// The image data is written by our own LZW coder: it must give giflib's
// bytes for every table size, through many dictionary clears, for noise,
// long runs and everything between.
TEST(ExportIdentity, GifDataIsWhatGiflibWrites) {
    // The sequence runs on through all 8 * 3 * 2 = 48 cases, so each gets different pixels, and
    // adding or leaving out one changes those that follow.
    uint32_t seed = 99;
    for (int bits = 1; bits <= 8; ++bits)
        for (int texture : {0, 1, 2})
            for (bool interlace : {false, true}) {
                SCOPED_TRACE(std::to_string(bits) + " bits, texture " + std::to_string(texture) +
                             (interlace ? ", interlaced" : ""));
                Bitmap p(301, 157, 8);
                // The pixels take a byte each at any table size. Only the number of entries tells
                // the encoder how many bits a colour needs.
                p.palette().resize(size_t(1) << bits);
                for (size_t i = 0; i < p.palette().size(); ++i)
                    p.palette()[i] = Rgb{uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
                int run = 0, value = 0;
                for (int y = 0; y < p.height(); ++y)
                    for (int x = 0; x < p.width(); ++x) {
                        seed = seed * 1664525u + 1013904223u;
                        // A run of n paints n + 1 pixels: the one that picks the value and n more.
                        // Texture 0 so picks anew at every pixel, texture 1 holds a value for 1 to
                        // 6 pixels and texture 2 for 1 to 400. Runs are not reset at a row's end.
                        if (run-- <= 0) {
                            value = int(seed >> 24) % (1 << bits);
                            run = texture == 0 ? 0 : texture == 1 ? int(seed >> 8) % 6 : int(seed >> 4) % 400;
                        }
                        p.row(y)[x] = uint8_t(value);
                    }
                // Everything but interlace keeps its default, which has to match what
                // giflibsOwnGif writes: no transparent colour and background 0.
                GifWriteOptions opt;
                opt.interlace = interlace;
                // Whole files are compared, so header, colour table and control block must agree
                // as well as the image data.
                EXPECT_EQ(encodeGif(p, opt), giflibsOwnGif(p, bits, interlace));
            }
}
