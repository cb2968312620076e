// HEIF/HEIC reading through libheif: the primary image, turned by libheif as
// its irot/imir boxes say (its size is the turned one too). The EXIF block
// is left unread: the boxes already carry the orientation it repeats.
// The size comes from the parsed file and is checked before it is decoded;
// libheif is given the same limit on a side.
#include "picture/codecs.h"

#include <cstring>
#include <memory>

#include <libheif/heif.h>

namespace tavorn {

namespace {
constexpr const char* kDecodeMemoryText = "Memória insuficiente para a imagem HEIF";
} // namespace

FramesDecoded decodeHeif(ByteView data) {
    const char* const invalid = "Arquivo HEIF inválido";
    if (data.size() < 12) throw PictureError(invalid);
    std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), &heif_context_free);
    if (!ctx) throw PictureError(kDecodeMemoryText);
    heif_context_set_maximum_image_size_limit(ctx.get(), int(kMaxSide));
    heif_context_set_max_decoding_threads(ctx.get(), 0);
    if (heif_context_read_from_memory_without_copy(ctx.get(), data.data(), data.size(), nullptr).code != heif_error_Ok)
        throw PictureError(invalid);
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &rawHandle).code != heif_error_Ok || !rawHandle)
        throw PictureError(invalid);
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(rawHandle, &heif_image_handle_release);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    checkDimensions(width, height);

    FramesDecoded out;
    out.bitmap = Bitmap(width, height, 24);
    heif_image* rawImage = nullptr;
    const heif_error decoded =
        heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr);
    std::unique_ptr<heif_image, void (*)(const heif_image*)> image(rawImage, &heif_image_release);
    if (decoded.code == heif_error_Memory_allocation_error)
        throw PictureMemoryError(kDecodeMemoryText);
    if (decoded.code != heif_error_Ok || !image) throw PictureError("Arquivo HEIF truncado ou inválido");
    if (heif_image_get_width(image.get(), heif_channel_interleaved) != width ||
        heif_image_get_height(image.get(), heif_channel_interleaved) != height)
        throw PictureError(invalid);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels || stride < width * 3) throw PictureError(invalid);
    for (int y = 0; y < height; ++y) std::memcpy(out.bitmap.row(y), pixels + size_t(y) * size_t(stride), size_t(width) * 3);
    out.frameCount = 1;
    return out;
}

} // namespace tavorn

namespace tavorn {

namespace {

struct HeaderStream {
    const HeaderSource* source;
    int64_t pos = 0;
};

int64_t streamPosition(void* user) { return static_cast<HeaderStream*>(user)->pos; }

int streamRead(void* out, size_t size, void* user) {
    auto* s = static_cast<HeaderStream*>(user);
    if (s->pos < 0 || uint64_t(s->pos) > s->source->size || size > s->source->size - uint64_t(s->pos)) return 1;
    if (size > 0 && !s->source->read(uint64_t(s->pos), out, size)) return 1;
    s->pos += int64_t(size);
    return 0;
}

int streamSeek(int64_t position, void* user) {
    auto* s = static_cast<HeaderStream*>(user);
    if (position < 0 || uint64_t(position) > s->source->size) return 1;
    s->pos = position;
    return 0;
}

heif_reader_grow_status streamGrow(int64_t target, void* user) {
    auto* s = static_cast<HeaderStream*>(user);
    return target >= 0 && uint64_t(target) <= s->source->size ? heif_reader_grow_status_size_reached
                                                              : heif_reader_grow_status_size_beyond_eof;
}

} // namespace

std::optional<std::array<int, 2>> heifHeaderSize(const HeaderSource& source) {
    std::unique_ptr<heif_context, void (*)(heif_context*)> ctx(heif_context_alloc(), &heif_context_free);
    if (!ctx) return std::nullopt;
    heif_context_set_maximum_image_size_limit(ctx.get(), int(kMaxSide));
    static const heif_reader reader = {1, &streamPosition, &streamRead, &streamSeek, &streamGrow};
    HeaderStream stream{&source};
    if (heif_context_read_from_reader(ctx.get(), &reader, &stream, nullptr).code != heif_error_Ok) return std::nullopt;
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &handle).code != heif_error_Ok || !handle) return std::nullopt;
    const int64_t w = heif_image_handle_get_width(handle), h = heif_image_handle_get_height(handle);
    heif_image_handle_release(handle);
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) return std::nullopt;
    return std::array<int, 2>{int(w), int(h)};
}

} // namespace tavorn
