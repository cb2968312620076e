// WebP reading and writing through libwebp. The canvas size comes from the header
// (WebPGetFeatures) and is checked before anything is allocated; an animated
// file gives its first frame composed on the canvas. A photo with an EXIF
// orientation comes back upright.
#include "picture/codecs.h"
#include "picture/exif.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

namespace tavorn {

namespace {

const char* const kInvalid = "Arquivo WebP inválido";

// RGBA rows of the decoder's canvas into a 24-bit bitmap, alpha dropped as a PNG's is.
Bitmap fromRgba(const uint8_t* rgba, int width, int height) {
    // Source rows are tightly packed at width * 4 bytes, while the bitmap's rows are reached
    // through row(), which allows for their own stride. The offset is computed in size_t because a
    // 30000 x 30000 canvas would need 3.6 billion bytes, past what an int holds.
    Bitmap out(width, height, 24);
    for (int y = 0; y < height; ++y) {
        const uint8_t* s = rgba + size_t(y) * size_t(width) * 4;
        uint8_t* d = out.row(y);
        for (int x = 0; x < width; ++x, s += 4, d += 3) std::memcpy(d, s, 3);
    }
    return out;
}

FramesDecoded decodeAnimated(ByteView data, int width, int height) {
    WebPData whole{data.data(), data.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) throw PictureError(kInvalid);
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    // The smart pointer frees the decoder on each throw below as well as on return. The decoder
    // reads from the caller's bytes, so data has to stay alive until then.
    std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> dec(WebPAnimDecoderNew(&whole, &options),
                                                                      &WebPAnimDecoderDelete);
    if (!dec) throw PictureError(kInvalid);
    WebPAnimInfo info;
    // The canvas must match the header's size exactly, because fromRgba walks width * height * 4
    // bytes of it without any other bound.
    if (!WebPAnimDecoderGetInfo(dec.get(), &info) || int(info.canvas_width) != width ||
        int(info.canvas_height) != height || info.frame_count == 0)
        throw PictureError(kInvalid);
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(dec.get(), &canvas, &timestamp) || !canvas) throw PictureError("Arquivo WebP truncado");
    FramesDecoded out;
    // The canvas memory belongs to the decoder and goes away with it, so the pixels are copied
    // into the bitmap here.
    out.bitmap = fromRgba(canvas, width, height);
    out.frameCount = int(info.frame_count);
    return out;
}

// The orientation in the file's "EXIF" chunk, as libwebp's demuxer finds it.
int exifChunkOrientation(ByteView data) {
    WebPData whole{data.data(), data.size()};
    std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(WebPDemux(&whole), &WebPDemuxDelete);
    // A file that can't be demuxed or has no such chunk gives 1, the EXIF value for a picture
    // already upright, so missing metadata never fails a read.
    if (!demux) return 1;
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) return 1;
    const int orientation = exifOrientation(ByteView(chunk.chunk.bytes, chunk.chunk.size));
    WebPDemuxReleaseChunkIterator(&chunk);
    return orientation;
}

FramesDecoded decodeStored(ByteView data, const WebPBitstreamFeatures& features) {
    if (features.has_animation) return decodeAnimated(data, features.width, features.height);
    FramesDecoded out;
    out.bitmap = Bitmap(features.width, features.height, 24);
    Bitmap& b = out.bitmap;
    // Decodes straight into the bitmap's rows using its stride; libwebp returns null if the data
    // is bad or the buffer is too small.
    if (!WebPDecodeRGBInto(data.data(), data.size(), b.data(), b.byteCount(), int(b.stride())))
        throw PictureError("Arquivo WebP truncado ou inválido");
    return out;
}

} // namespace

FramesDecoded decodeWebp(ByteView data) {
    WebPBitstreamFeatures features;
    if (data.size() < 12 || WebPGetFeatures(data.data(), data.size(), &features) != VP8_STATUS_OK)
        throw PictureError(kInvalid);
    checkDimensions(features.width, features.height);
    FramesDecoded out = decodeStored(data, features);
    // Turning comes last: orientations 5 to 8 swap width and height, and the decoding above relies
    // on the header's size.
    orientUpright(out.bitmap, exifChunkOrientation(data));
    return out;
}

} // namespace tavorn


namespace tavorn {

namespace {

// libwebp may call this several times for one picture, so each piece is appended. Returning 0
// would make the encoder stop with a write error.
int writeToBytes(const uint8_t* data, size_t size, const WebPPicture* picture) {
    auto* out = static_cast<Bytes*>(picture->custom_ptr);
    out->insert(out->end(), data, data + size);
    return 1;
}

const char* webpEncodeMessage(WebPEncodingError error) {
    switch (error) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "Memória insuficiente para gravar a imagem WebP";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "A imagem é grande demais para WebP (máximo 16383 x 16383)";
    default: return "Não foi possível gravar a imagem WebP";
    }
}

} // namespace

Bytes encodeWebp(const Bitmap& bmp, const WebpOptions& opt) {
    if (bmp.width() > WEBP_MAX_DIMENSION || bmp.height() > WEBP_MAX_DIMENSION)
        throw PictureError(webpEncodeMessage(VP8_ENC_ERROR_BAD_DIMENSION));
    // A 24-bit bitmap is used in place without a copy; otherwise converted holds the pixels and
    // must live as long as rgb refers to it.
    const Bitmap converted = bmp.bpp() == 24 ? Bitmap() : bmp.toRgb24();
    const Bitmap& rgb = bmp.bpp() == 24 ? bmp : converted;

    WebPConfig config;
    const float quality = float(std::clamp(opt.quality, 0, 100));
    // The preset fills the whole config, so lossless, exact and thread_level have to be set after
    // it. A quality of 130 arrives here as 100, and -5 as 0.
    if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, quality)) throw PictureError(webpEncodeMessage(VP8_ENC_OK));
    if (opt.lossless) {
        config.lossless = 1;
        config.exact = 1;
    }
    config.thread_level = 1; // the lossy filter search on a second thread

    WebPPicture picture;
    if (!WebPPictureInit(&picture)) throw PictureError(webpEncodeMessage(VP8_ENC_OK));
    std::unique_ptr<WebPPicture, void (*)(WebPPicture*)> owned(&picture, &WebPPictureFree);
    picture.width = rgb.width();
    picture.height = rgb.height();
    // Must be set before the import, which stores either ARGB or subsampled YUV according to it;
    // importing as YUV would lose colour before lossless coding began.
    picture.use_argb = opt.lossless ? 1 : 0;
    if (!WebPPictureImportRGB(&picture, rgb.data(), int(rgb.stride())))
        throw PictureError(webpEncodeMessage(picture.error_code));
    Bytes out;
    picture.writer = &writeToBytes;
    picture.custom_ptr = &out;
    if (!WebPEncode(&config, &picture)) throw PictureError(webpEncodeMessage(picture.error_code));
    return out;
}

} // namespace tavorn
