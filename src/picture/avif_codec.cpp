// AVIF reading through libavif. The size comes from the parsed header and is
// checked before any plane is decoded; libavif is given the same limits. An
// animation gives its first frame. The pixels go straight into our bitmap.
#include "picture/codecs.h"
#include "picture/exif.h"

#include <algorithm>
#include <memory>
#include <vector>

#include <avif/avif.h>

namespace tavorn {

namespace {

constexpr const char* kDecodeMemoryText = "Memória insuficiente para a imagem AVIF";
constexpr const char* kEncodeMemoryText = "Memória insuficiente para gravar a imagem AVIF";

// The EXIF orientation that does what the 'irot' box asks (turns anti-clockwise by 90° steps).
int rotationOrientation(const avifImage& image) {
    if (!(image.transformFlags & AVIF_TRANSFORM_IROT)) return 1;
    static constexpr int byAngle[4] = {1, 8, 3, 6};
    return byAngle[image.irot.angle & 3];
}

// The same for the 'imir' box: 0 exchanges top and bottom, 1 left and right.
int mirrorOrientation(const avifImage& image) {
    if (!(image.transformFlags & AVIF_TRANSFORM_IMIR)) return 1;
    return image.imir.mode == 0 ? 4 : 2;
}

} // namespace

FramesDecoded decodeAvif(ByteView data) {
    const char* const invalid = "Arquivo AVIF inválido";
    if (data.size() < 12) throw PictureError(invalid);
    std::unique_ptr<avifDecoder, void (*)(avifDecoder*)> dec(avifDecoderCreate(), &avifDecoderDestroy);
    if (!dec) throw PictureError(kDecodeMemoryText);
    dec->maxThreads = 1;
    dec->imageSizeLimit = uint32_t(kMaxPixels);
    dec->imageDimensionLimit = uint32_t(kMaxSide);
    dec->ignoreExif = AVIF_TRUE;
    dec->ignoreXMP = AVIF_TRUE;
    if (avifDecoderSetIOMemory(dec.get(), data.data(), data.size()) != AVIF_RESULT_OK) throw PictureError(invalid);
    const avifResult parsed = avifDecoderParse(dec.get());
    if (parsed == AVIF_RESULT_OUT_OF_MEMORY) throw PictureMemoryError(kDecodeMemoryText);
    if (parsed == AVIF_RESULT_TRUNCATED_DATA) throw PictureError("Arquivo AVIF truncado");
    if (parsed != AVIF_RESULT_OK) throw PictureError(invalid);
    checkDimensions(dec->image->width, dec->image->height);

    FramesDecoded out;
    out.frameCount = dec->imageCount > 0 ? dec->imageCount : 1;
    out.bitmap = Bitmap(int(dec->image->width), int(dec->image->height), 24);
    const avifResult next = avifDecoderNextImage(dec.get());
    if (next == AVIF_RESULT_OUT_OF_MEMORY) throw PictureMemoryError(kDecodeMemoryText);
    if (next != AVIF_RESULT_OK) throw PictureError("Arquivo AVIF truncado ou inválido");
    // A frame of another size than the header said would not fit the bitmap.
    if (int(dec->image->width) != out.bitmap.width() || int(dec->image->height) != out.bitmap.height())
        throw PictureError(invalid);

    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, dec->image);
    rgb.format = AVIF_RGB_FORMAT_RGB;
    rgb.depth = 8;
    rgb.pixels = out.bitmap.data();
    rgb.rowBytes = uint32_t(out.bitmap.stride());
    if (avifImageYUVToRGB(dec->image, &rgb) != AVIF_RESULT_OK) throw PictureError(invalid);
    // The file's rotation, then its mirroring, as HEIF orders them; libavif leaves both to us.
    orientUpright(out.bitmap, rotationOrientation(*dec->image));
    orientUpright(out.bitmap, mirrorOrientation(*dec->image));
    return out;
}

} // namespace tavorn

namespace tavorn {

namespace {

// libavif reading through positioned reads of the caller's file; each read
// is kept until the next, as libavif expects of a non-persistent reader.
struct HeaderIO {
    avifIO io{};
    const HeaderSource* source = nullptr;
    std::vector<uint8_t> buffer;
};

avifResult headerRead(avifIO* io, uint32_t readFlags, uint64_t offset, size_t size, avifROData* out) {
    auto* h = reinterpret_cast<HeaderIO*>(io);
    if (readFlags != 0 || offset > h->source->size) return AVIF_RESULT_IO_ERROR;
    size = size_t(std::min<uint64_t>(size, h->source->size - offset));
    // Boxes that describe a picture are small; a header asking for more is not read.
    if (size > (size_t(64) << 20)) return AVIF_RESULT_IO_ERROR;
    h->buffer.resize(size);
    if (size > 0 && !h->source->read(offset, h->buffer.data(), size)) return AVIF_RESULT_IO_ERROR;
    out->data = h->buffer.data();
    out->size = size;
    return AVIF_RESULT_OK;
}

void headerDestroy(avifIO* io) { delete reinterpret_cast<HeaderIO*>(io); }

} // namespace

std::optional<std::array<int, 2>> avifHeaderSize(const HeaderSource& source) {
    std::unique_ptr<avifDecoder, void (*)(avifDecoder*)> dec(avifDecoderCreate(), &avifDecoderDestroy);
    if (!dec) return std::nullopt;
    dec->maxThreads = 1;
    dec->imageSizeLimit = uint32_t(kMaxPixels);
    dec->imageDimensionLimit = uint32_t(kMaxSide);
    auto* h = new HeaderIO;
    h->io.destroy = &headerDestroy;
    h->io.read = &headerRead;
    h->io.sizeHint = source.size;
    h->io.persistent = AVIF_FALSE;
    h->source = &source;
    avifDecoderSetIO(dec.get(), &h->io); // the decoder owns it from here
    if (avifDecoderParse(dec.get()) != AVIF_RESULT_OK) return std::nullopt;
    const int64_t w = dec->image->width, ht = dec->image->height;
    if (w <= 0 || ht <= 0 || w > kMaxSide || ht > kMaxSide || w * ht > kMaxPixels) return std::nullopt;
    if (orientationSwapsSides(rotationOrientation(*dec->image))) return std::array<int, 2>{int(ht), int(w)};
    return std::array<int, 2>{int(w), int(ht)};
}

} // namespace tavorn

namespace tavorn {

Bytes encodeAvif(const Bitmap& bmp, const AvifOptions& opt) {
    const char* const failed = "Não foi possível gravar a imagem AVIF";
    const Bitmap converted = bmp.bpp() == 24 ? Bitmap() : bmp.toRgb24();
    const Bitmap& rgbSource = bmp.bpp() == 24 ? bmp : converted;

    std::unique_ptr<avifImage, void (*)(avifImage*)> image(
        avifImageCreate(uint32_t(rgbSource.width()), uint32_t(rgbSource.height()), 8, AVIF_PIXEL_FORMAT_YUV420),
        &avifImageDestroy);
    if (!image) throw PictureMemoryError(kEncodeMemoryText);
    image->yuvRange = AVIF_RANGE_FULL;
    image->matrixCoefficients = AVIF_MATRIX_COEFFICIENTS_BT601;
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_RGB;
    rgb.depth = 8;
    rgb.pixels = const_cast<uint8_t*>(rgbSource.data()); // only read by the conversion
    rgb.rowBytes = uint32_t(rgbSource.stride());
    const avifResult converted420 = avifImageRGBToYUV(image.get(), &rgb);
    if (converted420 == AVIF_RESULT_OUT_OF_MEMORY) throw PictureMemoryError(kEncodeMemoryText);
    if (converted420 != AVIF_RESULT_OK) throw PictureError(failed);

    std::unique_ptr<avifEncoder, void (*)(avifEncoder*)> encoder(avifEncoderCreate(), &avifEncoderDestroy);
    if (!encoder) throw PictureMemoryError(kEncodeMemoryText);
    // libavif 1.x's quality scale, so a quality means the same with newer libraries.
    const int quality = std::clamp(opt.quality, 0, 100);
    const int quantizer = ((100 - quality) * AVIF_QUANTIZER_WORST_QUALITY + 50) / 100;
    encoder->minQuantizer = encoder->maxQuantizer = quantizer;
    encoder->minQuantizerAlpha = encoder->maxQuantizerAlpha = AVIF_QUANTIZER_LOSSLESS;
    encoder->speed = std::clamp(opt.speed, AVIF_SPEED_SLOWEST, AVIF_SPEED_FASTEST);
    encoder->maxThreads = 2;

    avifRWData output = AVIF_DATA_EMPTY;
    const avifResult written = avifEncoderWrite(encoder.get(), image.get(), &output);
    if (written == AVIF_RESULT_OUT_OF_MEMORY) throw PictureMemoryError(kEncodeMemoryText);
    if (written != AVIF_RESULT_OK) {
        avifRWDataFree(&output);
        throw PictureError(failed);
    }
    Bytes out(output.data, output.data + output.size);
    avifRWDataFree(&output);
    return out;
}

} // namespace tavorn
