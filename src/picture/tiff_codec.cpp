// TIFF reading through libtiff: the first page only, 8 bits per sample, as
// RGB, RGBA, grey or palette (and the YCbCr of JPEG-compressed files, which
// libtiff gives back as RGB). Anything else is refused with a message that
// says what the file holds. The orientation tag turns the page upright, as
// EXIF's does a photo. libtiff's own messages go to a handler that
// keeps them out of the terminal and out of ours.
#include "picture/codecs.h"
#include "picture/exif.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <tiffio.h>

namespace tavorn {

namespace {

struct MemoryFile {
    ByteView data;
    uint64_t pos = 0;
};

tmsize_t readProc(thandle_t h, void* out, tmsize_t n) {
    auto* f = static_cast<MemoryFile*>(h);
    if (n <= 0 || f->pos >= f->data.size()) return 0;
    const uint64_t take = std::min<uint64_t>(uint64_t(n), f->data.size() - f->pos);
    std::memcpy(out, f->data.data() + f->pos, size_t(take));
    f->pos += take;
    return tmsize_t(take);
}
tmsize_t writeProc(thandle_t, void*, tmsize_t) { return 0; }
toff_t seekProc(thandle_t h, toff_t off, int whence) {
    auto* f = static_cast<MemoryFile*>(h);
    uint64_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->data.size() : 0;
    if (off > UINT64_MAX - base) return toff_t(-1);
    f->pos = base + off; // past the end is allowed; reads there give nothing
    return f->pos;
}
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<MemoryFile*>(h)->data.size(); }
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

int quietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

const char* const kInvalid = "Arquivo TIFF inválido";

using TiffHandle = std::unique_ptr<TIFF, void (*)(TIFF*)>;

TiffHandle openTiff(MemoryFile& file) {
    std::unique_ptr<TIFFOpenOptions, void (*)(TIFFOpenOptions*)> options(TIFFOpenOptionsAlloc(), &TIFFOpenOptionsFree);
    if (!options) throw PictureError("Memória insuficiente para a imagem TIFF");
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), &quietHandler, nullptr);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), &quietHandler, nullptr);
    // No single buffer of libtiff's own beyond what a picture within our limits needs.
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(kMaxPixels) * 4);
    // "m": read through the procedures above, never mapped.
    TIFF* tif = TIFFClientOpenExt("tiff", "rm", &file, &readProc, &writeProc, &seekProc, &closeProc, &sizeProc,
                                  &mapProc, &unmapProc, options.get());
    if (!tif) throw PictureError(kInvalid);
    return TiffHandle(tif, &TIFFClose);
}

// Refuses what the first page holds when it is not 8-bit RGB, RGBA, grey or palette.
void checkSupported(TIFF* tif) {
    uint16_t bits = 1, samples = 1, photometric = 0, format = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric)) throw PictureError(kInvalid);
    if (format != SAMPLEFORMAT_UINT)
        throw PictureError("Arquivo TIFF não suportado: amostras que não são inteiros de 8 bits");
    if (bits != 8)
        throw PictureError("Arquivo TIFF não suportado: " + std::to_string(bits) +
                           " bits por amostra (só são lidas imagens de 8 bits)");
    bool ok = false;
    switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: ok = samples == 1 || samples == 2; break;
    case PHOTOMETRIC_PALETTE: ok = samples == 1; break;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR: ok = samples == 3 || samples == 4; break;
    case PHOTOMETRIC_SEPARATED: throw PictureError("Arquivo TIFF não suportado: cores CMYK");
    default: throw PictureError("Arquivo TIFF não suportado: espaço de cores que não é RGB, cinza ou paleta");
    }
    if (!ok) throw PictureError("Arquivo TIFF não suportado: " + std::to_string(samples) + " amostras por pixel");
}

} // namespace

FramesDecoded decodeTiff(ByteView data) {
    if (data.size() < 8) throw PictureError(kInvalid);
    MemoryFile file{data};
    TiffHandle tif = openTiff(file);
    uint32_t width = 0, height = 0;
    if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height))
        throw PictureError(kInvalid);
    checkDimensions(width, height);
    checkSupported(tif.get());

    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif.get(), message)) throw PictureError(kInvalid);
    TIFFRGBAImage img;
    if (!TIFFRGBAImageBegin(&img, tif.get(), 1, message)) throw PictureError(kInvalid);
    std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> ending(&img, &TIFFRGBAImageEnd);
    // The rows as stored: libtiff would only flip them for the orientation
    // tag, never transpose, so the tag is applied here, once, all eight ways.
    const int orientation = img.orientation;
    img.orientation = ORIENTATION_TOPLEFT;
    img.req_orientation = ORIENTATION_TOPLEFT;

    FramesDecoded out;
    out.bitmap = Bitmap(int(width), int(height), 24);
    // Bands of rows, so the 32-bit buffer stays small beside the picture.
    const uint32_t band = std::min<uint32_t>(height, 256);
    std::vector<uint32_t> raster(size_t(width) * band);
    for (uint32_t y = 0; y < height; y += band) {
        const uint32_t rows = std::min(band, height - y);
        img.row_offset = int(y);
        img.col_offset = 0;
        if (!TIFFRGBAImageGet(&img, raster.data(), width, rows)) throw PictureError("Arquivo TIFF truncado ou inválido");
        for (uint32_t r = 0; r < rows; ++r) {
            const uint32_t* s = raster.data() + size_t(r) * width;
            uint8_t* d = out.bitmap.row(int(y + r));
            for (uint32_t x = 0; x < width; ++x, d += 3) {
                d[0] = uint8_t(TIFFGetR(s[x]));
                d[1] = uint8_t(TIFFGetG(s[x]));
                d[2] = uint8_t(TIFFGetB(s[x]));
            }
        }
    }
    ending.reset();
    orientUpright(out.bitmap, orientation);
    // Pages after the first are only counted, for the label.
    out.frameCount = std::max<int>(1, TIFFNumberOfDirectories(tif.get()));
    return out;
}

} // namespace tavorn
