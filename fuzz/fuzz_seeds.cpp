// fuzz_seeds FOLDER: writes small good files of every kind the fuzzers read,
// made by our own encoders, as starting points next to the malformed files.
#include "picture/codecs.h"
#include "picture/picture.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <avif/avif.h>
#include <libheif/heif.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

using namespace tavorn;

namespace {

// Writes one small picture in many formats, so that each seed is a few bytes and still well
// formed. The project's encoders and the WebP, TIFF, AVIF and HEIF libraries all start from the
// bitmap made here, while the ICO, EMF and WMF seeds are headers put together number by number
// with Writer. A library that cannot produce its file just leaves that seed out and the run goes
// on. The colours here wrap at 256, so neighbouring pixels differ sharply: x = 7 gives red 259,
// stored as 3.
Bitmap sample(int w, int h) {
    Bitmap b(w, h, 24);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.setPixel(x, y, Rgb{uint8_t(x * 37), uint8_t(y * 53), uint8_t((x ^ y) * 11)});
    return b;
}

// Appends numbers low byte first, whatever the machine's own order: u16(0x0112) stores 12 01. Each
// call returns the writer, so a header reads as one chain in file order.
struct Writer {
    Bytes bytes;
    Writer& u8(unsigned v) { bytes.push_back(uint8_t(v)); return *this; }
    Writer& u16(unsigned v) { return u8(v).u8(v >> 8); }
    Writer& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = std::string(argv[1]) + "/";
    // The odd size exercises row ends: 13 pixels at 1 bit fill one byte and 5 bits of the next,
    // and at 4 bits they end in the middle of a byte.
    const Bitmap pic = sample(13, 7);
    for (int bpp : {1, 4, 8, 15, 16, 24, 32})
        writeFile(dir + "seed-" + std::to_string(bpp) + ".bmp", encodeBmp(pic.convertedTo(bpp)));
    for (int bpp : {1, 4, 8, 24}) writeFile(dir + "seed-" + std::to_string(bpp) + ".pcx", encodePcx(pic.convertedTo(bpp)));
    PngOptions png;
    writeFile(dir + "seed-rgb.png", encodePng(pic, png));
    writeFile(dir + "seed-palette.png", encodePng(pic.convertedTo(8), png));
    png.interlace = true;
    writeFile(dir + "seed-interlaced.png", encodePng(pic, png));
    writeFile(dir + "seed.gif", encodeGif(pic, Rgb{0, 0, 0}));
    JpegOptions jpeg;
    writeFile(dir + "seed-progressive.jpg", encodeJpeg(pic, jpeg));
    jpeg.progressive = false;
    jpeg.grayscale = true;
    writeFile(dir + "seed-gray.jpg", encodeJpeg(pic, jpeg));
    // A photo to be turned upright: an APP1 "Exif" segment whose first
    // directory holds the orientation (6, turned 90 degrees clockwise).
    Writer exif;
    // These 26 bytes are a small TIFF: "II" for low byte first, 42, and the directory at offset 8.
    // The directory has one entry, made of tag, type 3 (16-bit), count 1 and the value 6 padded to
    // four bytes; the last 0 says that no directory follows.
    exif.u8('I').u8('I').u16(42).u32(8).u16(1).u16(0x0112).u16(3).u32(1).u16(6).u16(0).u32(0);
    Bytes turned = encodeJpeg(pic, jpeg);
    // A JPEG segment length counts its own two bytes and the six of "Exif" with its zeros, but not
    // the FF E1 marker: 2 + 6 + 26 = 34. It is stored high byte first, unlike the numbers from
    // Writer.
    const size_t length = 2 + 6 + exif.bytes.size();
    Bytes app1 = {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), exif.bytes.begin(), exif.bytes.end());
    // Goes in right after the two-byte start marker, which has to stay first in the file.
    turned.insert(turned.begin() + 2, app1.begin(), app1.end());
    writeFile(dir + "seed-exif.jpg", turned);

    // WebP through libwebp's own encoder: a lossy and a lossless still, and a
    // two-frame animation.
    const Bitmap rgb = pic.toRgb24();
    for (bool lossless : {false, true}) {
        uint8_t* out = nullptr;
        const size_t n = lossless ? WebPEncodeLosslessRGB(rgb.data(), rgb.width(), rgb.height(), int(rgb.stride()), &out)
                                  : WebPEncodeRGB(rgb.data(), rgb.width(), rgb.height(), int(rgb.stride()), 60, &out);
        // The encoder returns 0 on failure, and then nothing is written. Bytes takes a copy,
        // because out belongs to libwebp and is released with WebPFree.
        if (n > 0) writeFile(dir + (lossless ? "seed-lossless.webp" : "seed-lossy.webp"), Bytes(out, out + n));
        WebPFree(out);
    }
    if (WebPAnimEncoder* anim = WebPAnimEncoderNew(rgb.width(), rgb.height(), nullptr)) {
        WebPConfig config;
        WebPConfigInit(&config);
        config.lossless = 1;
        for (int frame = 0; frame < 2; ++frame) {
            WebPPicture wp;
            WebPPictureInit(&wp);
            wp.width = rgb.width();
            wp.height = rgb.height();
            wp.use_argb = 1;
            // The second frame is the same picture reduced to 4 bits, so that the two frames have
            // different pixels to encode.
            const Bitmap f = frame == 0 ? rgb : pic.convertedTo(4).toRgb24();
            // The import allocates pixel memory inside wp, so each frame ends with
            // WebPPictureFree.
            WebPPictureImportRGB(&wp, f.data(), int(f.stride()));
            WebPAnimEncoderAdd(anim, &wp, frame * 100, &config);
            WebPPictureFree(&wp);
        }
        // The null frame closes the animation at 200 ms. Frames start at 0 and 100 ms, so this is
        // what gives the second one its length of 100 ms.
        WebPAnimEncoderAdd(anim, nullptr, 200, nullptr);
        WebPData assembled;
        WebPDataInit(&assembled);
        if (WebPAnimEncoderAssemble(anim, &assembled))
            writeFile(dir + "seed-animated.webp", Bytes(assembled.bytes, assembled.bytes + assembled.size));
        WebPDataClear(&assembled);
        WebPAnimEncoderDelete(anim);
    }

    // TIFF through libtiff's own writer: RGB with LZW in strips of 3 rows,
    // and a palette page followed by a second page.
    for (const bool palette : {false, true}) {
        const std::string path = dir + (palette ? "seed-palette.tif" : "seed-rgb-lzw.tif");
        TIFF* tif = TIFFOpen(path.c_str(), "w");
        if (!tif) continue;
        for (int page = 0; page < (palette ? 2 : 1); ++page) {
            // The palette file stores one index byte per pixel, the other three colour bytes; the
            // samples per pixel and photometric tags below must agree with this choice.
            const Bitmap b = palette ? pic.convertedTo(8) : rgb;
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(b.width()));
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(b.height()));
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(palette ? 1 : 3));
            TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, palette ? PHOTOMETRIC_PALETTE : PHOTOMETRIC_RGB);
            TIFFSetField(tif, TIFFTAG_COMPRESSION, palette ? COMPRESSION_PACKBITS : COMPRESSION_LZW);
            // Seven rows in strips of 3 make strips of 3, 3 and 1, so the file also has a short
            // last strip.
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(3));
            if (palette) {
                // An 8-bit TIFF colour map has 256 entries per channel whatever the palette's
                // size; the unused ones stay 0.
                std::vector<uint16_t> r(256), g(256), bl(256);
                for (size_t i = 0; i < b.palette().size(); ++i) {
                    // TIFF colour maps hold 16-bit values, and 257 stretches the 8-bit range
                    // exactly: 255 becomes 65535.
                    r[i] = uint16_t(b.palette()[i].r * 257);
                    g[i] = uint16_t(b.palette()[i].g * 257);
                    bl[i] = uint16_t(b.palette()[i].b * 257);
                }
                TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), bl.data());
            }
            // Rows go in from top to bottom, as the compressed strips are written in sequence. The
            // cast is there because libtiff takes a non-const buffer.
            for (int y = 0; y < b.height(); ++y) TIFFWriteScanline(tif, const_cast<uint8_t*>(b.row(y)), uint32_t(y), 0);
            // Closes the current page, so the tags set in the next pass belong to a new one.
            TIFFWriteDirectory(tif);
        }
        TIFFClose(tif);
    }

    // AVIF and HEIC through the libraries' own encoders, when they have one.
    if (avifImage* image = avifImageCreate(uint32_t(rgb.width()), uint32_t(rgb.height()), 8, AVIF_PIXEL_FORMAT_YUV420)) {
        avifRGBImage pixels;
        avifRGBImageSetDefaults(&pixels, image);
        pixels.format = AVIF_RGB_FORMAT_RGB;
        pixels.depth = 8;
        // Borrows the bitmap's memory instead of allocating pixels, so rgb must outlive the
        // encoding and there is nothing to free in pixels itself.
        pixels.pixels = const_cast<uint8_t*>(rgb.data());
        pixels.rowBytes = uint32_t(rgb.stride());
        avifEncoder* encoder = avifEncoderCreate();
        avifRWData out = AVIF_DATA_EMPTY;
        if (encoder && avifImageRGBToYUV(image, &pixels) == AVIF_RESULT_OK) {
            encoder->speed = AVIF_SPEED_FASTEST;
            // Fails when libavif was built without an encoder; the seed is then left out and the
            // releases below still run.
            if (avifEncoderWrite(encoder, image, &out) == AVIF_RESULT_OK)
                writeFile(dir + "seed.avif", Bytes(out.data, out.data + out.size));
        }
        avifRWDataFree(&out);
        if (encoder) avifEncoderDestroy(encoder);
        avifImageDestroy(image);
    }
    if (heif_context* ctx = heif_context_alloc()) {
        heif_encoder* encoder = nullptr;
        heif_image* image = nullptr;
        // Each step runs only if the one before it succeeded. A build without an HEVC encoder
        // stops at the first, leaving image null, hence the checks before the releases.
        if (heif_context_get_encoder_for_format(ctx, heif_compression_HEVC, &encoder).code == heif_error_Ok &&
            heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image)
                    .code == heif_error_Ok &&
            heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8).code == heif_error_Ok) {
            int stride = 0;
            uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
            // Copied row by row because libheif chooses the plane's stride, which may be wider
            // than the bitmap's.
            for (int y = 0; y < rgb.height(); ++y) std::memcpy(plane + y * stride, rgb.row(y), rgb.stride());
            heif_encoder_set_lossy_quality(encoder, 50);
            if (heif_context_encode_image(ctx, image, encoder, nullptr, nullptr).code == heif_error_Ok)
                heif_context_write_to_file(ctx, (dir + "seed.heic").c_str());
        }
        if (image) heif_image_release(image);
        if (encoder) heif_encoder_release(encoder);
        heif_context_free(ctx);
    }

    Writer ico;
    // One directory entry for a 16x16 icon at 32 bits. The image is declared as 8 bytes at offset
    // 22, which is the 6-byte header plus the 16-byte entry; the two final zeros are those 8
    // bytes.
    ico.u16(0).u16(1).u16(1).u8(16).u8(16).u8(0).u8(0).u16(1).u16(32).u32(8).u32(22).u32(0).u32(0);
    writeFile(dir + "seed.ico", ico.bytes);
    Writer emf;
    // The sizes must agree with what is written: an 88-byte header record and a 20-byte closing
    // record make the 108 bytes and 2 records stated in the header.
    emf.u32(1).u32(88).u32(0).u32(0).u32(63).u32(31).u32(0).u32(0).u32(1600).u32(800);
    emf.u32(0x464D4520u).u32(0x10000u).u32(108).u32(2).u16(1).u16(0).u32(0).u32(0).u32(0);
    emf.u32(1920).u32(1080).u32(508).u32(286).u32(14).u32(20).u32(0).u32(16).u32(20);
    writeFile(dir + "seed.emf", emf.bytes);
    Writer wmf;
    wmf.u32(0x9AC6CDD7u).u16(0).u16(0).u16(0).u16(300).u16(200).u16(96).u32(0);
    unsigned sum = 0;
    // The checksum is the XOR of the ten 16-bit words written so far, so it has to be computed
    // before anything else is appended. Here it comes to 0x5695.
    for (size_t i = 0; i < 20; i += 2) sum ^= unsigned(wmf.bytes[i]) | unsigned(wmf.bytes[i + 1]) << 8;
    // After the checksum comes the plain WMF header, whose sizes count 16-bit words: 9 for the
    // header and 3 for the closing record give the 12 stated.
    wmf.u16(sum).u16(1).u16(9).u16(0x0300).u32(12).u16(0).u32(3).u16(0).u32(3).u16(0);
    writeFile(dir + "seed.wmf", wmf.bytes);
    return 0;
}
