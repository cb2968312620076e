// HEIF/HEIC reading through libheif: the primary image, turned by libheif as
// its irot/imir boxes say (its size is the turned one too). The EXIF block
// is left unread: the boxes already carry the orientation it repeats.
// The size comes from the parsed file and is checked before it is decoded;
// libheif is given the same limit on a side.
#include "picture/codecs.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <libheif/heif.h>

namespace tavorn {

namespace {
constexpr const char* kDecodeMemoryText = "Memória insuficiente para a imagem HEIF";
// Phones write a hundred or so (tiles, thumbnails, depth, metadata).
constexpr size_t kMaxHeifItems = 1000;

// A file's boxes, read with every length checked against what is left.
struct BoxReader {
    ByteView data;
    size_t pos = 0, end = 0;
    bool ok = true;
    uint64_t take(int bytes) {
        if (!ok || bytes < 0 || end - pos < size_t(bytes)) return ok = false, 0;
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | data[pos++];
        return v;
    }
    // A box's header here: its type and whole size, `left` being what the
    // file holds from here on (size 0 runs to the end). False when it does not fit.
    bool header(uint64_t left, uint32_t& type, uint64_t& size) {
        const size_t start = pos;
        size = take(4);
        type = uint32_t(take(4));
        if (size == 1) size = take(8);
        else if (size == 0) size = left;
        return ok && size >= pos - start && size <= left;
    }
    // The next child box: its type, and the reader of its contents.
    bool next(uint32_t& type, BoxReader& inside) {
        if (!ok || end - pos < 8) return false;
        const size_t start = pos;
        uint64_t size = 0;
        if (!header(end - start, type, size)) return ok = false, false;
        inside = BoxReader{data, pos, start + size};
        pos = start + size;
        return true;
    }
};

constexpr uint32_t fourCc(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 | uint8_t(c[3]);
}

// What the meta box says of the items: the primary one, every item's type,
// which items a derived image is made of, and where item data lives.
struct MetaItems {
    bool found = false;
    bool clean = false; // every box of meta, iinf and iref read to its end
    uint64_t primary = 0;
    size_t described = 0;                         // item boxes in iinf, of any version
    std::unordered_map<uint64_t, uint32_t> types; // item, its type (the first box for an item)
    std::vector<std::pair<uint64_t, uint64_t>> parts; // derived image, an item it is made of
    BoxReader idat, iloc;
    bool haveIdat = false, haveIloc = false;
    std::optional<uint32_t> typeOf(uint64_t item) const {
        const auto it = types.find(item);
        if (it == types.end()) return std::nullopt;
        return it->second;
    }
};

MetaItems readMeta(ByteView data) {
    MetaItems m;
    BoxReader file{data, 0, data.size()};
    uint32_t type = 0;
    BoxReader meta;
    while (!m.found && file.next(type, meta)) m.found = type == fourCc("meta");
    if (!m.found) return m;
    meta.take(4); // version and flags
    bool walked = true;
    for (BoxReader box; meta.next(type, box);) {
        if (type == fourCc("pitm")) {
            m.primary = box.take(box.take(1) == 0 ? (box.take(3), 2) : (box.take(3), 4));
        } else if (type == fourCc("iinf")) {
            const int version = int(box.take(1));
            box.take(3);
            box.take(version == 0 ? 2 : 4);
            for (BoxReader infe; box.next(type, infe);) {
                if (type != fourCc("infe")) continue;
                ++m.described;
                const int v = int(infe.take(1));
                infe.take(3);
                if (v < 2) continue;
                const uint64_t id = infe.take(v == 2 ? 2 : 4);
                infe.take(2);
                const uint32_t kind = uint32_t(infe.take(4));
                if (infe.ok) m.types.emplace(id, kind);
            }
            walked = walked && box.ok && box.pos == box.end;
        } else if (type == fourCc("iref")) {
            const int idBytes = box.take(1) == 0 ? (box.take(3), 2) : (box.take(3), 4);
            for (BoxReader ref; box.next(type, ref);) {
                if (type != fourCc("dimg")) continue;
                const uint64_t from = ref.take(idBytes);
                const uint64_t count = ref.take(2);
                for (uint64_t i = 0; i < count && ref.ok; ++i) {
                    const uint64_t to = ref.take(idBytes);
                    if (ref.ok) m.parts.emplace_back(from, to);
                }
                walked = walked && ref.ok;
            }
            walked = walked && box.ok && box.pos == box.end;
        } else if (type == fourCc("idat")) {
            m.idat = box, m.haveIdat = true;
        } else if (type == fourCc("iloc")) {
            m.iloc = box, m.haveIloc = true;
        }
    }
    m.clean = walked && meta.ok && meta.pos == meta.end;
    return m;
}

// Every item a derived image is made of is an image of a kind libheif
// decodes, and not the derived image itself: libheif 1.15 stops the whole
// program on an assertion otherwise.
bool partsDescribed(const MetaItems& m) {
    for (const auto& [whole, part] : m.parts) {
        const std::optional<uint32_t> kind = m.typeOf(part);
        if (part == whole || !kind) return false;
        bool image = false;
        for (const uint32_t known : {fourCc("hvc1"), fourCc("av01"), fourCc("grid"), fourCc("iden"), fourCc("iovl"),
                                     fourCc("jpeg")})
            image = image || *kind == known;
        if (!image) return false;
    }
    return true;
}

// libheif reads boxes our stricter walk refuses: the walk must read the
// item boxes whole and find the primary item and every part of a derived
// image. libheif looks items up one by one through lists, so a file of tens
// of thousands of items kept it busy for minutes: more items than any camera
// writes are refused before libheif reads the file.
bool itemsWalkable(const MetaItems& m) {
    return m.clean && m.typeOf(m.primary) && partsDescribed(m) && m.described <= kMaxHeifItems;
}

// Where an item's data starts: its first extent, in the file (method 0) or
// in idat (method 1).
struct FirstExtent {
    int method = 0;
    uint64_t offset = 0;
};

// The iloc box read once: each item's first entry that has an extent, up to
// where the box stops reading.
std::unordered_map<uint64_t, FirstExtent> firstExtents(const MetaItems& m) {
    std::unordered_map<uint64_t, FirstExtent> found;
    if (!m.haveIloc) return found;
    BoxReader iloc = m.iloc;
    const int version = int(iloc.take(1));
    iloc.take(3);
    const int sizes = int(iloc.take(2));
    const int offsetSize = sizes >> 12, lengthSize = (sizes >> 8) & 15, baseSize = (sizes >> 4) & 15;
    const int indexSize = version >= 1 ? sizes & 15 : 0;
    const uint64_t items = iloc.take(version < 2 ? 2 : 4);
    for (uint64_t i = 0; i < items && iloc.ok; ++i) {
        const uint64_t id = iloc.take(version < 2 ? 2 : 4);
        const int method = version >= 1 ? int(iloc.take(2) & 15) : 0;
        iloc.take(2);
        const uint64_t base = iloc.take(baseSize);
        const uint64_t extents = iloc.take(2);
        uint64_t first = 0;
        for (uint64_t e = 0; e < extents && iloc.ok; ++e) {
            iloc.take(indexSize);
            const uint64_t offset = iloc.take(offsetSize);
            iloc.take(lengthSize);
            if (e == 0) first = base + offset;
        }
        if (iloc.ok && extents > 0) found.emplace(id, FirstExtent{method, first});
    }
    return found;
}

// The size a derived image (a grid of tiles, an overlay) says it composes,
// from its item's data: libheif allocates it before decoding a tile,
// whatever the image's own size says. Nothing for other images; the largest
// size for one whose description cannot be read where it should be.
std::optional<std::array<uint64_t, 2>> composedSize(const MetaItems& m,
                                                    const std::unordered_map<uint64_t, FirstExtent>& extents,
                                                    ByteView data, uint64_t image) {
    const std::optional<uint32_t> itemType = m.typeOf(image);
    if (!itemType || (*itemType != fourCc("grid") && *itemType != fourCc("iovl"))) return std::nullopt;
    constexpr std::array<uint64_t, 2> unreadable{UINT64_MAX, UINT64_MAX};
    const auto at = extents.find(image);
    if (at == extents.end()) return unreadable;
    const auto [method, first] = at->second;
    BoxReader item = method == 1 ? m.idat : method == 0 ? BoxReader{data, 0, data.size()} : BoxReader{};
    if ((method == 1 && !m.haveIdat) || method > 1 || first > item.end - item.pos) return unreadable;
    item.pos += size_t(first);
    item.take(1); // version
    const bool wide = item.take(1) & 1;
    if (*itemType == fourCc("grid")) item.take(2); // rows and columns
    else item.take(8);                              // the canvas fill, four channels
    const uint64_t w = item.take(wide ? 4 : 2), h = item.take(wide ? 4 : 2);
    if (!item.ok) return unreadable;
    return std::array<uint64_t, 2>{w, h};
}
} // namespace

FramesDecoded decodeHeif(ByteView data) {
    const char* const invalid = "Arquivo HEIF inválido";
    if (data.size() < 12) throw PictureError(invalid);
    const MetaItems meta = readMeta(data);
    if (!itemsWalkable(meta)) throw PictureError(invalid);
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
    // A canvas past the limits, or far larger than the picture it gives (a
    // crop keeps more than a quarter of it), is refused before libheif
    // allocates it: a few hundred bytes could ask for gigabytes.
    const auto extents = firstExtents(meta);
    for (const auto& [item, kind] : meta.types)
        if (const auto composed = composedSize(meta, extents, data, item); composed) {
            const uint64_t w = (*composed)[0], h = (*composed)[1];
            if (w > uint64_t(kMaxSide) || h > uint64_t(kMaxSide) || w * h > uint64_t(kMaxPixels) ||
                w * h > 4 * uint64_t(width) * uint64_t(height))
                throw PictureError(invalid);
        }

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

// The checks decodeHeif makes before libheif reads a file, on the meta box
// alone, read through the source.
bool itemsWalkable(const HeaderSource& source) {
    constexpr uint64_t kLargestMeta = uint64_t(16) << 20; // item boxes are kilobytes; Exif and XMP a few hundred
    uint64_t pos = 0;
    while (source.size - pos >= 8) {
        uint8_t head[16];
        const size_t headBytes = size_t(std::min<uint64_t>(16, source.size - pos));
        if (!source.read(pos, head, headBytes)) return false;
        BoxReader r{ByteView(head, headBytes), 0, headBytes};
        uint32_t type = 0;
        uint64_t size = 0;
        if (!r.header(source.size - pos, type, size)) return false;
        if (type == fourCc("meta")) {
            if (size > kLargestMeta) return false;
            Bytes meta(size_t(size), 0);
            if (!source.read(pos, meta.data(), meta.size())) return false;
            return itemsWalkable(readMeta(meta));
        }
        pos += size;
    }
    return false;
}

} // namespace

std::optional<std::array<int, 2>> heifHeaderSize(const HeaderSource& source) {
    if (!itemsWalkable(source)) return std::nullopt;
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
