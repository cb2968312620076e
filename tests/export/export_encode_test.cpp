// The export's working picture of a PNG original is made without writing and
// reading a PNG; it must be what that round trip would give.
#include "picture/palette.h"
#include "export/export_encode.h"
#include "support/test_support.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <fstream>

using namespace tavorn;
using namespace tavorn::test;

namespace {

// A picture of the given depth; palettes short of 2^bpp entries when asked,
// so some pixels point past the table.
Bitmap sample(int bpp, size_t paletteSize, uint32_t seed) {
    // The 37 by 11 size leaves rows that end inside a byte at the low depths: at 1 bpp a row is
    // four full bytes and 5 bits, at 4 bpp it is 18 bytes and a half. Above 8 bpp paletteSize is
    // not used at all.
    Bitmap b = randomBitmap(37, 11, seed).convertedTo(bpp);
    if (bpp <= 8) {
        // Indices run over the full range of the depth, whatever the table holds. With 4 bpp, 5
        // entries and seed 129, pixel (0, 0) gets 129 % 16 = 1 and pixel (1, 0) gets 136 % 16 = 8,
        // which is past the table.
        for (int y = 0; y < b.height(); ++y)
            for (int x = 0; x < b.width(); ++x) b.setIndex(x, y, int((uint32_t(x * 7 + y * 13) + seed) % (1u << bpp)));
        // Only the table changes here. The pixels keep the numbers set above, which is how they
        // come to point past its end.
        b.palette().resize(paletteSize);
    }
    return b;
}

} // namespace

TEST(ExportWorkingBitmap, PngOriginalIsWhatAPngRoundTripGives) {
    struct Case {
        int bpp;
        size_t paletteSize;
        // own travels in the bitmap, chosen in the PNG options. The cases cover neither, either
        // one and both at once, so it also matters which of the two wins.
        std::optional<Rgb> own, chosen;
    };
    const Rgb grey{128, 128, 128}, odd{1, 2, 3};
    const std::vector<Case> cases = {
        {1, 2, {}, {}},       {1, 1, {}, {}},        {4, 16, {}, {}},       {4, 5, grey, {}},
        {8, 256, {}, grey},   {8, 40, odd, {}},      {8, 256, {}, odd},     {15, 0, {}, {}},
        {16, 0, odd, {}},     {24, 0, {}, grey},     {24, 0, odd, grey},    {32, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bpp) + " bpp, " + std::to_string(c.paletteSize) + " entries");
        // The seed comes from the case alone, so a failing case fails again with the same picture:
        // 4 bpp with 16 entries is always seed 140.
        Bitmap src = sample(c.bpp, c.paletteSize, uint32_t(c.bpp * 31 + c.paletteSize));
        src.transparent = c.own;
        // own has to be in src before the picture is made from it, while chosen is set on the
        // finished picture. The encoder below gets the same bitmap and the same options, so both
        // ways start from equal input.
        Picture png = Picture::fromBitmap(src, PictureKind::Png);
        png.pngOptions.transparent = c.chosen;
        // The real round trip, through the PNG bytes, is the reference; nothing about the expected
        // depth or table is written down by hand.
        const Bitmap expected = decodePng(encodePng(src, png.pngOptions)).bitmap;
        const Bitmap work = exportWorkingBitmap(png);
        // Depth, table and transparent colour are compared on their own, so that two pictures
        // which look alike but are stored differently do not pass.
        EXPECT_EQ(work.bpp(), expected.bpp());
        EXPECT_EQ(work.palette(), expected.palette());
        EXPECT_EQ(work.transparent, expected.transparent);
        EXPECT_EQ(firstDifference(work, expected), "");
    }
}

TEST(ExportWorkingBitmap, OtherKindsGiveTheirBitmapAndEmptyIsRefused) {
    Bitmap src = randomBitmap(9, 4, 5).convertedTo(8);
    EXPECT_TRUE(exportWorkingBitmap(Picture::fromBitmap(src, PictureKind::Pcx)) == src);
    // A picture without an original must throw, not hand back an empty bitmap that a later step
    // would try to encode.
    EXPECT_THROW(exportWorkingBitmap(Picture()), PictureError);
}

TEST(ExportSaveName, TheFormatsExtensionReplacesTheChosenOne) {
    struct Case {
        const char* chosen;
        ExportFormat format;
        const char* want;
    } cases[] = {
        {"/home/a/foto.jpg", ExportFormat::Png, "/home/a/foto.png"},
        {"/home/a/foto", ExportFormat::Png, "/home/a/foto.png"},
        {"/home/a.b/foto", ExportFormat::Gif, "/home/a.b/foto.gif"},     // a folder's period does not count
        {"/home/a/foto.tar.gz", ExportFormat::Bitmap, "/home/a/foto.tar.bmp"},
        {"/home/a/.bashrc", ExportFormat::Pcx, "/home/a/.pcx"},          // from the last period on
        {"/home/a/foto.", ExportFormat::Bitmap, "/home/a/foto.bmp"},
        {"foto.PNG", ExportFormat::Png, "foto.png"},
        {"/home/a/foto.jpg", ExportFormat::WebP, "/home/a/foto.webp"},
        {"/home/a/foto.webp", ExportFormat::Avif, "/home/a/foto.avif"},
    };
    for (const Case& c : cases) EXPECT_EQ(withExportExtension(c.chosen, c.format), c.want) << c.chosen;
    // A filter is a label and a pattern with a bar between them. The comparison is by characters,
    // since comparing C strings with == would compare their addresses.
    EXPECT_STREQ(exportSaveFilter(ExportFormat::Png), "Imagem Png|*.png");
    EXPECT_STREQ(exportSaveFilter(ExportFormat::Bitmap), "Bitmap|*.bmp");
    EXPECT_STREQ(exportSaveFilter(ExportFormat::WebP), "Imagem WebP|*.webp");
    EXPECT_STREQ(exportSaveFilter(ExportFormat::Avif), "Imagem Avif|*.avif");
    // The extension is matched whatever its case, while the names built above always get a lower
    // case one.
    EXPECT_EQ(exportFormatForPath("/a/b.WebP"), ExportFormat::WebP);
    EXPECT_EQ(exportFormatForPath("b.avif"), ExportFormat::Avif);
}

TEST(ExportForPreview, SameBytesAsTheEncoderAndWhatThePreviewShows) {
    Bitmap work = randomBitmap(21, 9, 3);
    // One pixel is certain to be yellow, the colour the GIF checks below expect back as unpainted
    // although no GIF colour is set in opt.
    work.setPixel(2, 2, {255, 255, 0});
    ExportOptions opt;
    // opt is shared by the whole test and changed step by step, so the order counts: this depth
    // still holds for the bitmap check further down, until it is set to 24.
    opt.depth = BmpDepth::Bpp8;
    for (ExportFormat f : {ExportFormat::Bitmap, ExportFormat::Png, ExportFormat::Pcx, ExportFormat::Gif, ExportFormat::WebP}) {
        const ExportResult r = encodeExportForPreview(work, f, opt);
        EXPECT_EQ(r.bytes, encodeExport(work, f, opt)) << exportExtension(f);
    }
    // The options reach the WebP and AVIF encoders: lossless keeps every pixel,
    // and the AVIF decodes at the picture's size.
    // A lossy one's preview is the picture its file decodes to, so the loss shows.
    opt.webp.quality = 5;
    const ExportResult lossy = encodeExportForPreview(work, ExportFormat::WebP, opt);
    ASSERT_TRUE(lossy.converted);
    EXPECT_TRUE(*lossy.converted == decodeWebp(lossy.bytes).bitmap);
    // At quality 5 the decoded file must differ from the working picture; otherwise the equality
    // above would not show which of the two the preview holds.
    EXPECT_FALSE(*lossy.converted == work);
    // quality is still 5 here, so this also checks that lossless overrides it.
    opt.webp.lossless = true;
    const ExportResult exact = encodeExportForPreview(work, ExportFormat::WebP, opt);
    EXPECT_TRUE(decodeWebp(exact.bytes).bitmap == work);
    EXPECT_FALSE(exact.converted); // nothing lost
    opt.avif.speed = 10;
    const ExportResult avif = encodeExportForPreview(work, ExportFormat::Avif, opt);
    ASSERT_TRUE(avif.converted);
    EXPECT_TRUE(*avif.converted == decodeAvif(avif.bytes).bitmap);
    EXPECT_EQ(avif.converted->width(), work.width());
    EXPECT_EQ(avif.converted->height(), work.height());
    const ExportResult bmp = encodeExportForPreview(work, ExportFormat::Bitmap, opt);
    ASSERT_TRUE(bmp.converted);
    EXPECT_EQ(bmp.converted->bpp(), 8);
    // The picture has 21 * 9 = 189 pixels and so at most 189 colours, yet the 8 bpp file uses the
    // fixed halftone table and not one made from them.
    EXPECT_EQ(bmp.converted->palette(), halftonePalette256());
    opt.depth = BmpDepth::Bpp24;
    EXPECT_FALSE(encodeExportForPreview(work, ExportFormat::Bitmap, opt).converted); // nothing lost
    EXPECT_EQ(encodeExportForPreview(work, ExportFormat::Gif, opt).unpainted, (Rgb{255, 255, 0}));
    opt.gifTransparent = false;
    EXPECT_FALSE(encodeExportForPreview(work, ExportFormat::Gif, opt).unpainted);
    EXPECT_FALSE(encodeExportForPreview(work, ExportFormat::Png, opt).unpainted);
    // PNG takes its colour from its own option. gifTransparent is still false at this point and
    // must not hold it back.
    opt.png.transparent = Rgb{1, 2, 3};
    EXPECT_EQ(encodeExportForPreview(work, ExportFormat::Png, opt).unpainted, (Rgb{1, 2, 3}));
}

namespace {

// The defaults tell a missing fact from a real one: the test expects neither a background of -1
// nor an empty version, so a file that cannot be opened fails there. hasControlBlock separates a
// file without the block from one whose block marks nothing.
struct GifFacts {
    bool interlaced = false;
    int transparentIndex = NO_TRANSPARENT_COLOR;
    int background = -1;
    bool hasControlBlock = false;
    std::string version;
    Bitmap pixels;
};

// The file as giflib itself reads it, outside our decoder.
GifFacts readGif(const std::string& path) {
    GifFacts f;
    int err = 0;
    GifFileType* g = DGifOpenFileName(path.c_str(), &err);
    if (!g) return f;
    // DGifSlurp also puts interlaced rows back in order, so the raster below can be read as y *
    // width + x in both cases.
    if (DGifSlurp(g) == GIF_OK && g->ImageCount > 0) {
        const SavedImage& im = g->SavedImages[0];
        f.interlaced = im.ImageDesc.Interlace;
        f.background = g->SBackGroundColor;
        GraphicsControlBlock gcb;
        if (DGifSavedExtensionToGCB(g, 0, &gcb) == GIF_OK) {
            f.hasControlBlock = true;
            f.transparentIndex = gcb.TransparentColor;
        }
        // A map belonging to the image takes precedence over the one for the whole file.
        const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : g->SColorMap;
        f.pixels = Bitmap(im.ImageDesc.Width, im.ImageDesc.Height, 24);
        for (int y = 0; y < im.ImageDesc.Height; ++y)
            for (int x = 0; x < im.ImageDesc.Width; ++x) {
                const GifColorType c = map->Colors[im.RasterBits[y * im.ImageDesc.Width + x]];
                f.pixels.setPixel(x, y, {c.Red, c.Green, c.Blue});
            }
    }
    // Closing frees the saved images and the maps, so everything needed has been copied into f by
    // now.
    DGifCloseFile(g, &err);
    std::ifstream in(path, std::ios::binary);
    char head[6] = {};
    in.read(head, 6);
    // head has no terminating zero, so the length must be given.
    f.version.assign(head, 6);
    return f;
}

} // namespace

// "Entrelaçado:" writes an interlaced file whose rows still come back in
// order; "Transparente:" unchecked marks nothing, even a colour the picture has.
TEST(ExportGif, InterlaceAndTransparencyAsTheBoxesSay) {
    TempDir dir;
    Bitmap work = randomBitmap(13, 23, 9).convertedTo(4); // 23 rows: every interlace pass is uneven
    // Entry 5 becomes the yellow to be marked and pixel (0, 0) uses it, which is why the checks
    // below expect index 5.
    work.palette()[5] = Rgb{255, 255, 0};
    work.setIndex(0, 0, 5);
    struct Case {
        bool interlace, transparent;
    } cases[] = {{false, true}, {true, true}, {true, false}, {false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.interlace ? "interlaced" : "plain") + (c.transparent ? ", transparent" : ""));
        ExportOptions opt;
        opt.gifInterlace = c.interlace;
        opt.gifTransparent = c.transparent;
        const std::string path = dir.file("x.gif");
        writeFile(path, encodeExport(work, ExportFormat::Gif, opt));
        const GifFacts f = readGif(path);
        EXPECT_EQ(f.version, "GIF89a");
        EXPECT_TRUE(f.hasControlBlock);
        EXPECT_EQ(f.interlaced, c.interlace);
        EXPECT_EQ(f.transparentIndex, c.transparent ? 5 : NO_TRANSPARENT_COLOR);
        // The background index follows the transparent one, and is 0 when nothing is marked.
        EXPECT_EQ(f.background, c.transparent ? 5 : 0);
        // readGif ignores transparency, so marked pixels are compared by their real colour as
        // well.
        EXPECT_EQ(firstDifference(f.pixels, work), "");
        const auto magick = readWithImageMagick(path);
        ASSERT_TRUE(magick);
        EXPECT_EQ(firstDifference(*magick, work), "");
    }
}
