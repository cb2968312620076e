#include "explorer/picture_header.h"

#include "picture/bitmap.h"
#include "picture/exif.h"
#include "picture/file_read.h"
#include "picture/picture.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavorn {

namespace {

// Positioned reads of a file of known size; a short read is a failure.
class HeaderFile {
public:
    HeaderFile(int fd, int64_t size) : fd_(fd), size_(size) {}
    int64_t size() const { return size_; }
    bool read(int64_t at, void* out, size_t n) const { return readFileAt(fd_, size_, at, out, n); }

private:
    int fd_;
    int64_t size_;
};

unsigned le16(const uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }
uint32_t le32(const uint8_t* p) { return uint32_t(le16(p)) | uint32_t(le16(p + 2)) << 16; }
unsigned be16(const uint8_t* p) { return unsigned(p[0]) << 8 | unsigned(p[1]); }
uint32_t be32(const uint8_t* p) { return uint32_t(be16(p)) << 16 | be16(p + 2); }

// The decoders' own allocation limits.
std::optional<PictureDimensions> sized(int64_t w, int64_t h) {
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) return std::nullopt;
    return PictureDimensions{int(w), int(h)};
}

// How far from the end a picture's closing mark is looked for: one read, and
// room for the few bytes some writers leave after it.
constexpr int64_t kTailWindow = 16 * 1024;

// Whether `mark` lies within the last kTailWindow bytes of the file, at
// `from` or later; one read, searched from the end where the mark sits.
bool tailHolds(const HeaderFile& f, int64_t from, const uint8_t* mark, size_t length) {
    uint8_t tail[kTailWindow];
    from = std::max(from, f.size() - kTailWindow);
    if (from < 0 || f.size() - from < int64_t(length)) return false;
    const size_t n = size_t(f.size() - from);
    if (!f.read(from, tail, n)) return false;
    for (size_t at = n - length + 1; at-- > 0;)
        if (tail[at] == mark[0] && std::memcmp(tail + at, mark, length) == 0) return true;
    return false;
}

std::optional<PictureDimensions> bmpHeader(const HeaderFile& f) {
    uint8_t b[14 + 64];
    if (f.size() < 26 || !f.read(0, b, 18)) return std::nullopt;
    if (b[0] != 'B' || b[1] != 'M') return std::nullopt;
    const uint32_t offBits = le32(b + 10), hdrSize = le32(b + 14);
    if (hdrSize != 12 && hdrSize != 16 && hdrSize != 40 && hdrSize != 52 && hdrSize != 56 && hdrSize != 64 &&
        hdrSize != 108 && hdrSize != 124)
        return std::nullopt;
    const size_t need = std::min<size_t>(hdrSize, 40);
    if (!f.read(14, b + 14, need) || f.size() < 14 + int64_t(hdrSize)) return std::nullopt;
    const uint8_t* h = b + 14;
    const bool core = hdrSize == 12;
    int64_t w, ht;
    int bpp;
    uint32_t compression = 0, clrUsed = 0;
    if (core) {
        w = le16(h + 4);
        ht = le16(h + 6);
        bpp = int(le16(h + 10));
    } else {
        w = int32_t(le32(h + 4));
        ht = int32_t(le32(h + 8));
        bpp = int(le16(h + 14));
        if (hdrSize >= 40) {
            compression = le32(h + 16);
            clrUsed = le32(h + 32);
        }
    }
    if (le16(h + (core ? 8 : 12)) != 1) return std::nullopt;
    const bool topDown = ht < 0;
    if (topDown) ht = -ht;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return std::nullopt;
    if (core && bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24) return std::nullopt;
    const bool rle8 = compression == 1, rle4 = compression == 2, fields = compression == 3 || compression == 6;
    if (compression > 3 && compression != 6) return std::nullopt;
    if ((rle8 && bpp != 8) || (rle4 && bpp != 4) || (fields && bpp != 16 && bpp != 32)) return std::nullopt;
    if ((rle8 || rle4) && topDown) return std::nullopt;
    if (offBits != 0 && (offBits < 14 + hdrSize || offBits > f.size())) return std::nullopt;
    const auto dims = sized(w, ht);
    if (!dims || rle8 || rle4) return dims; // a run-length body's end is only known by decoding it
    // Uncompressed rows: the file must hold every one, as the decoder demands
    // (the last row without its padding).
    int64_t pixels = offBits;
    if (pixels == 0) {
        pixels = 14 + int64_t(hdrSize);
        if (fields && hdrSize < 52) pixels += compression == 6 ? 16 : 12;
        if (bpp <= 8) {
            const uint32_t full = 1u << bpp;
            if (clrUsed > full) return std::nullopt;
            pixels += int64_t(clrUsed ? clrUsed : full) * (core ? 3 : 4);
        }
    }
    const int64_t stride = (w * bpp + 31) / 32 * 4, lastRow = (w * bpp + 7) / 8;
    if (f.size() - pixels < stride * (ht - 1) + lastRow) return std::nullopt;
    return dims;
}

std::optional<PictureDimensions> pngHeader(const HeaderFile& f) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t b[8 + 8 + 13 + 4];
    if (!f.read(0, b, sizeof b) || std::memcmp(b, sig, 8) != 0) return std::nullopt;
    if (be32(b + 8) != 13 || std::memcmp(b + 12, "IHDR", 4) != 0) return std::nullopt;
    if (uint32_t(crc32(crc32(0, nullptr, 0), b + 12, 17)) != be32(b + 29)) return std::nullopt;
    const uint8_t* d = b + 16;
    const uint32_t w = be32(d), h = be32(d + 4);
    const int depth = d[8], type = d[9];
    bool ok;
    switch (type) {
    case 0: ok = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16; break;
    case 3: ok = depth == 1 || depth == 2 || depth == 4 || depth == 8; break;
    case 2: case 4: case 6: ok = depth == 8 || depth == 16; break;
    default: ok = false;
    }
    if (!ok || d[10] != 0 || d[11] != 0 || d[12] > 1 || w > 0x7FFFFFFFu || h > 0x7FFFFFFFu) return std::nullopt;
    const auto dims = sized(w, h);
    if (!dims) return dims;
    // The decoder reads up to IEND; a file cut short lost it. Bytes after it are ignored.
    static const uint8_t iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    return tailHolds(f, sizeof b, iend, sizeof iend) ? dims : std::nullopt;
}

// The canvas of a WebP file: the VP8X header when there is one (extended
// and animated files), else the lossy frame's or the lossless stream's own
// size. The RIFF size must fit in the file: a file cut short gives none.
std::optional<PictureDimensions> webpCanvas(const HeaderFile& f) {
    uint8_t b[30];
    if (!f.read(0, b, sizeof b)) return std::nullopt;
    if (std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WEBP", 4) != 0) return std::nullopt;
    if (int64_t(le32(b + 4)) + 8 > f.size() || le32(b + 4) < 4 + 8) return std::nullopt;
    const uint8_t* chunk = b + 12;
    const uint8_t* d = b + 20;
    if (std::memcmp(chunk, "VP8X", 4) == 0) {
        const uint32_t w = 1 + (uint32_t(d[4]) | uint32_t(d[5]) << 8 | uint32_t(d[6]) << 16);
        const uint32_t h = 1 + (uint32_t(d[7]) | uint32_t(d[8]) << 8 | uint32_t(d[9]) << 16);
        return sized(w, h);
    }
    if (std::memcmp(chunk, "VP8 ", 4) == 0) {
        // Frame tag (3 bytes, bit 0 clear for a key frame), start code, then 14-bit sizes.
        if ((d[0] & 1) != 0 || d[3] != 0x9D || d[4] != 0x01 || d[5] != 0x2A) return std::nullopt;
        return sized(le16(d + 6) & 0x3FFF, le16(d + 8) & 0x3FFF);
    }
    if (std::memcmp(chunk, "VP8L", 4) == 0) {
        if (d[0] != 0x2F) return std::nullopt;
        const uint32_t bits = le32(d + 1);
        return sized(1 + (bits & 0x3FFF), 1 + ((bits >> 14) & 0x3FFF));
    }
    return std::nullopt;
}

// The decoder turns a photo upright by its EXIF chunk; the size listed is the upright one.
std::optional<PictureDimensions> webpHeader(const HeaderFile& f) {
    auto dims = webpCanvas(f);
    const auto read = [&f](int64_t at, uint8_t* out, size_t count) { return f.read(at, out, count); };
    if (dims && orientationSwapsSides(webpOrientation(read, f.size()))) std::swap(dims->width, dims->height);
    return dims;
}

// The first page of a TIFF file: its size (upright), and the checks the decoder makes
// before it reads pixels (8 bits per sample, whole numbers, RGB, grey or
// palette). Every strip or tile of the page must lie inside the file: a file
// cut short gives none.
std::optional<PictureDimensions> tiffHeader(const HeaderFile& f) {
    uint8_t h[8];
    if (!f.read(0, h, 8)) return std::nullopt;
    bool little;
    if (h[0] == 'I' && h[1] == 'I' && h[2] == 42 && h[3] == 0) little = true;
    else if (h[0] == 'M' && h[1] == 'M' && h[2] == 0 && h[3] == 42) little = false;
    else return std::nullopt;
    auto u16 = [little](const uint8_t* p) { return little ? le16(p) : be16(p); };
    auto u32 = [little](const uint8_t* p) { return little ? le32(p) : be32(p); };
    const int64_t ifd = u32(h + 4);
    uint8_t c[2];
    if (!f.read(ifd, c, 2)) return std::nullopt;
    const unsigned n = u16(c);
    if (n == 0) return std::nullopt;
    std::vector<uint8_t> entries(size_t(n) * 12);
    if (!f.read(ifd + 2, entries.data(), entries.size())) return std::nullopt;

    struct Field { unsigned type = 0; uint32_t count = 0; const uint8_t* value = nullptr; };
    auto find = [&](unsigned tag) {
        Field out;
        for (unsigned i = 0; i < n; ++i) {
            const uint8_t* e = entries.data() + size_t(i) * 12;
            if (u16(e) == tag) out = Field{u16(e + 2), u32(e + 4), e + 8};
        }
        return out;
    };
    // Values of a SHORT or LONG field, inline or at its offset; capped in count.
    auto values = [&](const Field& fl, std::vector<uint32_t>& out) {
        const unsigned size = fl.type == 3 ? 2 : fl.type == 4 ? 4 : 0;
        if (size == 0 || fl.count == 0 || fl.count > (1u << 20)) return false;
        std::vector<uint8_t> raw(size_t(fl.count) * size);
        if (raw.size() <= 4) std::memcpy(raw.data(), fl.value, raw.size());
        else if (!f.read(u32(fl.value), raw.data(), raw.size())) return false;
        out.resize(fl.count);
        for (uint32_t i = 0; i < fl.count; ++i) out[i] = size == 2 ? u16(raw.data() + i * 2) : u32(raw.data() + i * 4);
        return true;
    };
    std::vector<uint32_t> v;
    auto one = [&](unsigned tag, uint32_t absent) -> std::optional<uint32_t> {
        const Field fl = find(tag);
        if (!fl.value) return absent;
        if (!values(fl, v)) return std::nullopt;
        return v[0];
    };
    const auto w = one(256, 0), ht = one(257, 0), bits = one(258, 1), format = one(339, 1), photometric = one(262, 99);
    if (!w || !ht || !bits || !format || !photometric) return std::nullopt;
    if (*bits != 8 || *format != 1) return std::nullopt;
    if (*photometric != 0 && *photometric != 1 && *photometric != 2 && *photometric != 3 && *photometric != 6)
        return std::nullopt;
    const auto dims = sized(*w, *ht);
    if (!dims) return dims;

    std::vector<uint32_t> offsets, counts;
    const bool tiled = find(324).value != nullptr;
    if (!values(find(tiled ? 324 : 273), offsets) || !values(find(tiled ? 325 : 279), counts)) return std::nullopt;
    if (offsets.size() != counts.size()) return std::nullopt;
    for (size_t i = 0; i < offsets.size(); ++i)
        if (int64_t(offsets[i]) + counts[i] > f.size()) return std::nullopt;
    // The decoder turns the page upright by its orientation tag.
    PictureDimensions upright = *dims;
    if (orientationSwapsSides(int(one(274, 1).value_or(1)))) std::swap(upright.width, upright.height);
    return upright;
}

// The first frame composed on the logical screen, as the GIF decoder makes it.
std::optional<PictureDimensions> gifHeader(const HeaderFile& f) {
    uint8_t b[13];
    if (!f.read(0, b, 13)) return std::nullopt;
    if (std::memcmp(b, "GIF87a", 6) != 0 && std::memcmp(b, "GIF89a", 6) != 0) return std::nullopt;
    const int64_t sw = le16(b + 6), sh = le16(b + 8);
    int64_t at = 13;
    if (b[10] & 0x80) at += 3 * (int64_t(2) << (b[10] & 7));
    for (int blocks = 0; blocks < 100000; ++blocks) {
        uint8_t kind;
        if (!f.read(at, &kind, 1)) return std::nullopt;
        if (kind == 0x2C) {
            uint8_t d[9];
            if (!f.read(at + 1, d, 9)) return std::nullopt;
            const int64_t w = le16(d + 4), h = le16(d + 6);
            if (w == 0 || h == 0) return std::nullopt;
            // The decoder reads every frame up to the trailer: the file ends with
            // the last block terminator and the trailer byte.
            uint8_t end[2];
            if (f.size() < at + 10 + 2 || !f.read(f.size() - 2, end, 2) || end[0] != 0x00 || end[1] != 0x3B)
                return std::nullopt;
            return sized(std::max(sw, int64_t(le16(d)) + w), std::max(sh, int64_t(le16(d + 2)) + h));
        }
        if (kind != 0x21) return std::nullopt; // trailer or junk before any frame
        at += 2;                               // introducer and label
        for (;;) {                             // sub-blocks up to the empty one
            uint8_t n;
            if (!f.read(at, &n, 1)) return std::nullopt;
            at += 1 + n;
            if (n == 0) break;
        }
    }
    return std::nullopt;
}

std::optional<PictureDimensions> pcxHeader(const HeaderFile& f) {
    uint8_t h[128];
    if (!f.read(0, h, 128) || h[0] != 0x0A) return std::nullopt;
    const int version = h[1];
    if (version != 0 && version != 2 && version != 3 && version != 4 && version != 5) return std::nullopt;
    if (h[2] > 1) return std::nullopt;
    const int bits = h[3], planes = h[65];
    const int64_t w = int64_t(le16(h + 8)) - le16(h + 4) + 1, ht = int64_t(le16(h + 10)) - le16(h + 6) + 1;
    const bool known = (bits == 1 && (planes == 1 || planes == 4)) || (bits == 8 && (planes == 1 || planes == 3 || planes == 4));
    if (!known || w <= 0 || int64_t(le16(h + 66)) < (w * bits + 7) / 8) return std::nullopt;
    if (bits == 8 && planes == 1) { // the 256-colour table at the end
        uint8_t mark;
        if (f.size() < 128 + 769 || !f.read(f.size() - 769, &mark, 1) || mark != 12) return std::nullopt;
    }
    return sized(w, ht);
}

std::optional<PictureDimensions> icoHeader(const HeaderFile& f) {
    uint8_t b[6 + 16];
    if (!f.read(0, b, sizeof b)) return std::nullopt;
    if (le16(b) != 0 || (le16(b + 2) != 1 && le16(b + 2) != 2)) return std::nullopt;
    const unsigned count = le16(b + 4);
    if (count == 0 || f.size() < 6 + int64_t(count) * 16) return std::nullopt;
    const int64_t bytes = le32(b + 6 + 8), offset = le32(b + 6 + 12);
    if (bytes == 0 || offset < 6 + int64_t(count) * 16 || offset > f.size() || bytes > f.size() - offset)
        return std::nullopt;
    return PictureDimensions{b[6] ? int(b[6]) : 256, b[7] ? int(b[7]) : 256};
}

// Walks the markers up to the frame header; the coding processes libjpeg decodes.
std::optional<PictureDimensions> jpegHeader(const HeaderFile& f) {
    uint8_t b[4];
    if (!f.read(0, b, 2) || b[0] != 0xFF || b[1] != 0xD8) return std::nullopt;
    int64_t at = 2;
    for (int segments = 0; segments < 100000; ++segments) {
        uint8_t m[2];
        if (!f.read(at, m, 2) || m[0] != 0xFF) return std::nullopt;
        if (m[1] == 0xFF) { // fill byte
            ++at;
            continue;
        }
        const int marker = m[1];
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue; // no length
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return std::nullopt; // no frame before
        uint8_t len[2];
        if (!f.read(at, len, 2)) return std::nullopt;
        const unsigned n = be16(len);
        if (n < 2) return std::nullopt;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            // Baseline, extended, progressive, Huffman or arithmetic; not lossless or hierarchical.
            if (marker != 0xC0 && marker != 0xC1 && marker != 0xC2 && marker != 0xC9 && marker != 0xCA)
                return std::nullopt;
            uint8_t s[6];
            if (n < 8 || !f.read(at + 2, s, 6)) return std::nullopt;
            const int components = s[5];
            if (s[0] != 8) return std::nullopt; // an 8-bit build of libjpeg
            if (components != 1 && components != 3 && components != 4) return std::nullopt;
            if (n != 8 + 3u * unsigned(components)) return std::nullopt;
            auto dims = sized(be16(s + 3), be16(s + 1));
            if (!dims) return dims;
            // The end-of-image marker after the frame header, near the end: a
            // file cut short has none (the decoder calls it truncated), while
            // a few bytes some writers add after it are allowed. Scan data
            // never holds FF D9, and a thumbnail's comes before the frame.
            static const uint8_t eoi[2] = {0xFF, 0xD9};
            if (!tailHolds(f, at + n, eoi, sizeof eoi)) return std::nullopt;
            // The decoder turns a photo upright; its listed size is the upright one.
            const auto read = [&f](int64_t at, uint8_t* out, size_t count) { return f.read(at, out, count); };
            if (orientationSwapsSides(jpegOrientation(read))) std::swap(dims->width, dims->height);
            return dims;
        }
        at += n;
    }
    return std::nullopt;
}

} // namespace

std::optional<PictureDimensions> readPictureDimensions(int fd, int64_t size, const std::string& extension) {
    std::string ext = extension;
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    const HeaderFile f(fd, size);
    if (ext == "bmp") return bmpHeader(f);
    if (ext == "jpg" || ext == "jpeg") return jpegHeader(f);
    if (ext == "png") return pngHeader(f);
    if (ext == "gif") return gifHeader(f);
    if (ext == "pcx") return pcxHeader(f);
    if (ext == "ico") return icoHeader(f);
    if (ext == "webp") return webpHeader(f);
    if (ext == "tif" || ext == "tiff") return tiffHeader(f);
    if (ext == "avif" || ext == "heic" || ext == "heif") {
        // Their boxes are parsed by the libraries themselves, reading only what they ask for.
        const HeaderSource source{uint64_t(f.size()),
                                  [&f](uint64_t at, void* out, size_t n) { return f.read(int64_t(at), out, n); }};
        const auto size = ext == "avif" ? avifHeaderSize(source) : heifHeaderSize(source);
        if (!size) return std::nullopt;
        return PictureDimensions{(*size)[0], (*size)[1]};
    }
    return std::nullopt;
}

std::optional<PictureDimensions> readPictureDimensions(const std::string& path) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<PictureDimensions> out;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) out = readPictureDimensions(fd, int64_t(st.st_size), lowerExtension(path));
    ::close(fd);
    return out;
}

} // namespace tavorn
