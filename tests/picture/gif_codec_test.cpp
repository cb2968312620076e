// GIF: the file layout we write (parsed here and read
// back by ImageMagick), frame 0 composition and frame counting, broken files.
#include "picture/codecs.h"
#include "picture/picture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <map>
#include <random>
#include <set>

using namespace tavorn;
using namespace tavorn::test;

namespace {

// What a test needs to know about a written file. The -1 values mean the field was not met, which
// keeps a missing control extension apart from one holding zeros.
struct GifLayout {
    std::string version;
    int width = 0, height = 0;
    int tableSize = 0;
    int background = -1;
    bool hasControl = false;
    bool transparentFlag = false;
    int transparentIndex = -1;
    int delay = -1, disposal = -1;
    bool interlaced = false;
};

// Walks the blocks of a single-frame GIF that we wrote.
GifLayout layoutOf(const Bytes& g) {
    // Reads fixed offsets with no length checks, so the input must be a complete file from the
    // encoder. Two-byte values are little-endian.
    GifLayout l;
    l.version.assign(reinterpret_cast<const char*>(g.data()), 6);
    l.width = g[6] | g[7] << 8;
    l.height = g[8] | g[9] << 8;
    const int packed = g[10];
    // The low three bits N of the packed byte give 2 << N colours: 0 means 2, 7 means 256. Without
    // the top bit there is no global table.
    l.tableSize = (packed & 0x80) ? 2 << (packed & 7) : 0;
    l.background = g[11];
    // The signature (6 bytes) and the screen descriptor (7) precede the table, which takes three
    // bytes per colour.
    size_t pos = 13 + size_t(l.tableSize) * 3;
    while (pos < g.size()) {
        if (g[pos] == 0x21 && g[pos + 1] == 0xF9) {
            l.hasControl = true;
            const int flags = g[pos + 3];
            l.transparentFlag = flags & 1;
            // Bit 0 of the flags marks a transparent index; bits 2 to 4 hold the disposal method.
            l.disposal = (flags >> 2) & 7;
            l.delay = g[pos + 4] | g[pos + 5] << 8;
            l.transparentIndex = g[pos + 6];
            // Introducer, label, size byte, four data bytes and terminator make 8.
            pos += 8;
        } else if (g[pos] == 0x2C) {
            l.interlaced = g[pos + 9] & 0x40;
            // Stops at the image descriptor, as nothing behind it is needed. Any other block also
            // ends the walk, so fields not reached keep their defaults.
            break;
        } else {
            break;
        }
    }
    return l;
}

// Minimal GIF by hand: one 1x1 frame with the given table size, LZW minimum
// code size 2 and the single pixel index `pixel`.
Bytes handMadeGif(int tableEntries, int pixel, uint16_t screenW = 1, uint16_t screenH = 1) {
    Bytes g = {'G', 'I', 'F', '8', '9', 'a', uint8_t(screenW), uint8_t(screenW >> 8), uint8_t(screenH),
               uint8_t(screenH >> 8)};
    int bits = 0;
    while ((2 << bits) < tableEntries) ++bits;
    // The top bit announces a global table of 2 << bits entries, so 2 entries give bits 0 and 4
    // give bits 1.
    g.push_back(uint8_t(0x80 | bits));
    g.push_back(0);
    g.push_back(0);
    // The bytes step by 40 modulo 256. Entry 3 uses i = 9, 10, 11, that is 360, 400 and 440, which
    // wrap to 104, 144 and 184.
    for (int i = 0; i < (2 << bits) * 3; ++i) g.push_back(uint8_t(i * 40));
    Bytes desc = {0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0};
    g.insert(g.end(), desc.begin(), desc.end());
    // Codes of 3 bits: clear (4), the pixel, end (5).
    const unsigned v = 4u | unsigned(pixel) << 3 | 5u << 6;
    // Minimum code size, sub-block length, the nine code bits in two bytes, block terminator and
    // file trailer. Codes fill from the low bit: pixel 3 gives 4 + 24 + 320 = 348, stored as 0x5C,
    // 0x01.
    Bytes data = {2, 2, uint8_t(v), uint8_t(v >> 8), 0, 0x3B};
    g.insert(g.end(), data.begin(), data.end());
    return g;
}

// Our own file of `frame`, with the logical screen and the frame's place rewritten.
Bytes placedFrameGif(const Bitmap& frame, uint16_t screenW, uint16_t screenH, uint16_t left, uint16_t top) {
    Bytes g = encodeGif(frame, Rgb{1, 2, 3});
    auto put16 = [&](size_t at, uint16_t v) {
        g[at] = uint8_t(v);
        g[at + 1] = uint8_t(v >> 8);
    };
    put16(6, screenW);
    put16(8, screenH);
    for (size_t i = 13; i + 4 < g.size(); ++i) {
        // 0x2C alone could be a colour in the table, so the match also asks for a control
        // extension starting 8 bytes earlier, directly before the descriptor. The start at 13
        // keeps i - 8 inside the file.
        if (g[i] == 0x2C && g[i - 8] == 0x21 && g[i - 7] == 0xF9) {
            // Left and top directly follow the separator byte. The frame's own size stays as
            // encoded, so it may now lie partly or wholly off the screen.
            put16(i + 1, left);
            put16(i + 3, top);
            return g;
        }
    }
    ADD_FAILURE() << "no image descriptor";
    return g;
}

} // namespace

TEST(GifCodec, LayoutIsGif89aWithControlExtension) {
    Bitmap src = fewColours(20, 10, 5, 1);
    // Taken from the picture itself, so this colour is sure to have a table entry that can be
    // marked transparent.
    const Rgb present = src.pixel(3, 0);
    struct Case {
        Rgb colour;
        bool flag;
    };
    for (Case c : {Case{present, true}, Case{Rgb{1, 2, 3}, false}}) {
        GifLayout l = layoutOf(encodeGif(src, c.colour));
        EXPECT_EQ(l.version, "GIF89a");
        EXPECT_EQ(l.width, 20);
        EXPECT_EQ(l.height, 10);
        // Five colours still get a full table, because a 24 bpp picture goes through the reduction
        // to 256 entries.
        EXPECT_EQ(l.tableSize, 256);
        ASSERT_TRUE(l.hasControl);
        EXPECT_EQ(l.transparentFlag, c.flag);
        EXPECT_EQ(l.delay, 0);
        EXPECT_EQ(l.disposal, 0);
        EXPECT_FALSE(l.interlaced);
        GifDecoded d = decodeGif(encodeGif(src, c.colour));
        if (c.flag) {
            ASSERT_TRUE(d.transparentIndex);
            EXPECT_EQ(d.bitmap.palette()[size_t(*d.transparentIndex)], present);
            // The background byte and the control extension must both name the entry that the
            // decoder reports.
            EXPECT_EQ(l.background, *d.transparentIndex);
            EXPECT_EQ(l.transparentIndex, *d.transparentIndex);
        } else {
            EXPECT_FALSE(d.transparentIndex);
            EXPECT_EQ(l.background, 0);
        }
    }
}

TEST(GifCodec, PaletteBitmapsKeepTableAndIndices) {
    std::mt19937 rng(4);
    for (int bpp : {1, 4, 8}) {
        Bitmap b(23, 11, bpp);
        for (auto& c : b.palette()) c = Rgb{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        if (bpp == 8) b.palette().resize(100); // a short table grows to 128 entries
        // Indices are drawn below the table's size, so at 8 bpp none reaches the entries that the
        // encoder adds after the first 100.
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 23; ++x) b.setIndex(x, y, int(rng() % b.palette().size()));
        Bytes g = encodeGif(b, b.palette()[1]);
        GifLayout l = layoutOf(g);
        // GIF tables hold a power of two: 100 entries round up to 128, while 1 and 4 bpp give 2
        // and 16.
        EXPECT_EQ(l.tableSize, bpp == 8 ? 128 : 1 << bpp);
        GifDecoded d = decodeGif(g);
        EXPECT_EQ(d.frameCount, 1);
        EXPECT_EQ(d.transparentIndex, std::optional<int>(1));
        // Only the source's entries are compared; the padding of the short table is left open.
        for (size_t i = 0; i < b.palette().size(); ++i) EXPECT_EQ(d.bitmap.palette()[i], b.palette()[i]);
        for (int y = 0; y < 11; ++y)
            for (int x = 0; x < 23; ++x) ASSERT_EQ(d.bitmap.index(x, y), b.index(x, y));
    }
}

TEST(GifCodec, ImageMagickReadsWhatWeWrite) {
    if (!haveProgram("convert")) GTEST_SKIP() << "convert missing";
    TempDir dir;
    for (int n : {2, 16, 256}) {
        Bitmap src = fewColours(31, 19, n, uint32_t(n + 7));
        writeFile(dir.file("a.gif"), encodeGif(src, Rgb{255, 255, 0}));
        // At most 256 colours pass through the encoder without loss, so the comparison is exact.
        // value() throws if the other program gave no picture.
        EXPECT_EQ(firstDifference(readWith({"convert", dir.file("a.gif") + "[0]", "-depth", "8", "ppm:-"}).value(), src), "");
    }
}

TEST(GifCodec, FrameZeroIsComposedAndFramesCounted) {
    if (!haveProgram("convert")) GTEST_SKIP() << "convert missing";
    TempDir dir;
    // Three frames; the first is 4x3 at (2,1) on a 10x8 screen.
    ASSERT_EQ(runProgram({"convert", "-size", "10x8", "xc:blue", "-page", "10x8+2+1", "-size", "4x3", "xc:red", "-delete",
                          "0", "-page", "10x8+0+0", "-size", "10x8", "xc:green", "xc:white", dir.file("anim.gif")}),
              0);
    GifDecoded d = decodeGif(readFile(dir.file("anim.gif")));
    // The blue canvas is deleted by the command, which leaves red, green and white.
    EXPECT_EQ(d.frameCount, 3);
    ASSERT_EQ(d.bitmap.width(), 10);
    ASSERT_EQ(d.bitmap.height(), 8);
    // These are opposite corners of the red frame: it starts at (2,1), and 4x3 pixels end at
    // (5,3).
    EXPECT_EQ(d.bitmap.pixel(2, 1), (Rgb{255, 0, 0}));
    EXPECT_EQ(d.bitmap.pixel(5, 3), (Rgb{255, 0, 0}));

    // Interlaced file: the rows come back in picture order.
    Bitmap src = fewColours(13, 21, 50, 3);
    writeFile(dir.file("plain.gif"), encodeGif(src, Rgb{}));
    // Interlaced rows are stored in four passes, starting at rows 0, 4, 2 and 1. With 21 rows each
    // pass has some, so a wrong row order shows up as a difference.
    ASSERT_EQ(runProgram({"convert", dir.file("plain.gif"), "-interlace", "GIF", dir.file("inter.gif")}), 0);
    Bytes inter = readFile(dir.file("inter.gif"));
    GifDecoded di = decodeGif(inter);
    EXPECT_EQ(firstDifference(di.bitmap, src), "");
}

TEST(GifCodec, BrokenFilesAreRefused) {
    Bytes good = encodeGif(fewColours(50, 50, 100, 2), Rgb{});
    auto refuses = [](const Bytes& b) { EXPECT_THROW(decodeGif(b), PictureError); };
    refuses({});
    refuses(Bytes(good.begin(), good.begin() + 4));
    // 13 ends right before the colour table and 400 falls inside it, as the table runs from 13 to
    // 780. The other two cuts are taken relative to the file's length.
    for (size_t cut : {size_t(13), size_t(400), good.size() / 2, good.size() - 3}) {
        SCOPED_TRACE(cut);
        refuses(Bytes(good.begin(), good.begin() + long(cut)));
    }
    Bytes sig = good;
    sig[3] = '7';
    sig[4] = '7';
    refuses(sig);
    // Header and table but no frame.
    Bytes noFrame(good.begin(), good.begin() + 13 + 256 * 3);
    // The trailer ends the file properly, so the missing frame is the one reason left to refuse
    // it.
    noFrame.push_back(0x3B);
    refuses(noFrame);
    // A 1x1 frame whose index is past a 2-entry table; the same with 4 entries is fine.
    EXPECT_NO_THROW(decodeGif(handMadeGif(4, 3)));
    EXPECT_EQ(decodeGif(handMadeGif(4, 3)).bitmap.pixel(0, 0), (Rgb{104, 144, 184}));
    // Index 3 is legal for 2-bit pixels, so the LZW data decodes without error; only a check
    // against the table's two entries catches it.
    refuses(handMadeGif(2, 3));
    // A screen far past the limits.
    refuses(handMadeGif(2, 1, 65535, 65535));
}

TEST(GifCodec, FrameIsClippedToTheLogicalScreen) {
    Bitmap frame(2, 2, 24);
    const Rgb a{200, 0, 0}, b{0, 200, 0}, c{0, 0, 200}, d{90, 90, 90};
    frame.setPixel(0, 0, a);
    frame.setPixel(1, 0, b);
    frame.setPixel(0, 1, c);
    frame.setPixel(1, 1, d);
    // Screen size, frame offset, expected bitmap size, then the positions to check with their
    // colours. An empty list checks the size alone, for frames that miss the screen. At offset
    // (3,3) on a 4x4 screen only the frame's first pixel remains.
    struct Case { uint16_t sw, sh, left, top; int w, h; std::vector<std::pair<std::array<int, 2>, Rgb>> pixels; };
    const std::vector<Case> cases = {
        {1, 1, 16382, 16382, 1, 1, {}},
        {4, 4, 100, 100, 4, 4, {}},
        {4, 4, 3, 3, 4, 4, {{{3, 3}, a}}},
        {4, 3, 2, 1, 4, 3, {{{2, 1}, a}, {{3, 1}, b}, {{2, 2}, c}, {{3, 2}, d}}},
        // No screen: the frame's own size, whatever its offset.
        {0, 0, 5, 7, 2, 2, {{{0, 0}, a}, {{1, 0}, b}, {{0, 1}, c}, {{1, 1}, d}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.sw) + "x" + std::to_string(k.sh) + " +" + std::to_string(k.left) + "+" +
                     std::to_string(k.top));
        GifDecoded g = decodeGif(placedFrameGif(frame, k.sw, k.sh, k.left, k.top));
        // The sizes must hold before the pixels are read at the listed positions.
        ASSERT_EQ(g.bitmap.width(), k.w);
        ASSERT_EQ(g.bitmap.height(), k.h);
        for (const auto& [at, colour] : k.pixels) EXPECT_EQ(g.bitmap.pixel(at[0], at[1]), colour);
    }
}

TEST(GifCodec, FarFrameIsOpenedInLittleMemory) {
    Bitmap frame(2, 2, 24);
    // The frame ends at 16384 in both directions. A canvas reaching that far would take 256 MB
    // even at one byte a pixel, well over the limit checked below.
    const Bytes far = placedFrameGif(frame, 1, 1, 16382, 16382);
    // A child process, so its peak resident memory is the decoding's alone.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        try {
            Picture p = Picture::decode(ByteView(far), ".gif");
            // _exit leaves the child at once, so it doesn't go on to run or report the parent's
            // remaining tests. 3 means a wrong size and 4 an exception.
            _exit(p.width() == 1 && p.height() == 1 ? 0 : 3);
        } catch (...) {
            _exit(4);
        }
    }
    int status = 0;
    rusage use{};
    // wait4 gives the resource use of this one child, not of children that earlier tests started.
    ASSERT_EQ(wait4(pid, &status, 0, &use), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Linux reports ru_maxrss in kilobytes.
    const long peakMb = use.ru_maxrss / 1024;
    std::printf("peak resident memory of the child: %ld MB\n", peakMb);
    EXPECT_LT(peakMb, 200);
}

TEST(GifCodec, EmptyBitmapIsRefused) { EXPECT_THROW(encodeGif(Bitmap(), Rgb{}), PictureError); }
