/*
 * Finds a picture's orientation value in TIFF, JPEG or WebP bytes and rearranges a bitmap's pixels
 * to match it. The container parsers read through a RandomRead callback, so the same code serves a
 * memory span and an open file. Once one has found the metadata block, it passes exifOrientation a
 * narrower callback whose offset 0 is the start of that block, and tiffBlockOrientation does the
 * final lookup. A failed read or check ends in 1, so callers need no error path. orientUpright is
 * independent of the parsing: it works in place up to 4 and copies in tiles from 5 on.
 */
#include "picture/exif.h"

#include "picture/file_read.h"
#include "picture/parallel_for.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavorn {

namespace {

// The lambda copies the span, not the bytes, so the data must outlive the returned reader.
RandomRead memoryRead(std::span<const uint8_t> data) {
    return [data](int64_t at, uint8_t* out, size_t n) {
        // `at` is compared with the size first, so the subtraction after it cannot wrap around.
        if (at < 0 || at > int64_t(data.size()) || n > data.size() - size_t(at)) return false;
        if (n) std::memcpy(out, data.data() + at, n);
        return true;
    };
}

constexpr unsigned kOrientationTag = 0x0112;
constexpr unsigned kShortType = 3;

// Offsets here count from the block's first byte, as the TIFF structure's own offsets do. The two
// byte-order letters decide how each later number is read.
int tiffBlockOrientation(const RandomRead& read, int64_t size) {
    uint8_t h[8];
    if (size < 8 || !read(0, h, 8)) return 1;
    bool little;
    if (h[0] == 'I' && h[1] == 'I') little = true;
    else if (h[0] == 'M' && h[1] == 'M') little = false;
    else return 1;
    auto u16 = [little](const uint8_t* p) -> unsigned {
        return little ? unsigned(p[0]) | unsigned(p[1]) << 8 : unsigned(p[0]) << 8 | unsigned(p[1]);
    };
    auto u32 = [&](const uint8_t* p) -> uint32_t {
        return little ? uint32_t(u16(p)) | uint32_t(u16(p + 2)) << 16 : uint32_t(u16(p)) << 16 | u16(p + 2);
    };
    if (u16(h + 2) != 42) return 1;
    // The first directory is the only one read: the orientation lives there,
    // and no chain of offsets is followed, so none can loop.
    const int64_t ifd = u32(h + 4);
    // The directory cannot overlap the 8-byte header and needs two bytes for its entry count. With
    // a size of 8 the upper limit is 6, so a bare header ends here.
    if (ifd < 8 || ifd > size - 2) return 1;
    uint8_t c[2];
    if (!read(ifd, c, 2)) return 1;
    const int64_t count = u16(c);
    // A directory that runs past the block is not trusted at all.
    if (count * 12 > size - ifd - 2) return 1;
    // Entries are 12 bytes each and are fetched up to 64 at a time, which keeps the buffer fixed
    // whatever the count says: 100 entries take two reads, of 64 and 36.
    uint8_t entries[12 * 64];
    for (int64_t done = 0; done < count;) {
        const int64_t n = std::min<int64_t>(64, count - done);
        if (!read(ifd + 2 + done * 12, entries, size_t(n) * 12)) return 1;
        for (int64_t i = 0; i < n; ++i) {
            const uint8_t* e = entries + i * 12;
            if (u16(e) != kOrientationTag) continue;
            // One SHORT, kept in the first two bytes of the value field.
            const unsigned value = u16(e + 8);
            // The first orientation entry decides: one with another type, count or range gives 1,
            // and later entries are not searched for a second.
            if (u16(e + 2) != kShortType || u32(e + 4) != 1 || value < 1 || value > 8) return 1;
            return int(value);
        }
        done += n;
    }
    return 1;
}

} // namespace

int exifOrientation(const RandomRead& read, int64_t size) {
    uint8_t id[6];
    // With the prefix present, the TIFF structure starts 6 bytes in, so each offset is shifted by
    // 6 and the size shrinks by as much.
    if (size >= 6 && read(0, id, 6) && std::memcmp(id, "Exif\0\0", 6) == 0)
        return tiffBlockOrientation([&read](int64_t at, uint8_t* out, size_t n) { return read(at + 6, out, n); },
                                    size - 6);
    return tiffBlockOrientation(read, size);
}

int exifOrientation(std::span<const uint8_t> tiff) { return exifOrientation(memoryRead(tiff), int64_t(tiff.size())); }

// Walks the marker segments from just after the start marker. There is no size parameter: the end
// of the data shows as a failed read.
int jpegOrientation(const RandomRead& read) {
    uint8_t b[2];
    if (!read(0, b, 2) || b[0] != 0xFF || b[1] != 0xD8) return 1;
    int64_t at = 2;
    // The cap bounds the walk, since a run of fill bytes advances only one byte per step.
    for (int steps = 0; steps < 100000; ++steps) {
        uint8_t m[2];
        if (!read(at, m, 2) || m[0] != 0xFF) return 1;
        // Only one byte is skipped, because the second 0xFF may itself introduce the marker: in FF
        // FF E1 the next step reads FF E1.
        if (m[1] == 0xFF) { // fill byte
            ++at;
            continue;
        }
        const int marker = m[1];
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue; // no length
        if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) return 1;
        // The range C0 to CF holds the frame headers, except C4, C8 and CC, which are other
        // segments and are skipped by their length.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) return 1;
        uint8_t len[2];
        if (!read(at, len, 2)) return 1;
        // The length counts its own two bytes, so less than 2 is malformed. With `at` at 4 and a
        // length of 16, the next marker is expected at 20.
        const int64_t n = int64_t(len[0]) << 8 | len[1];
        if (n < 2) return 1;
        uint8_t id[6];
        // APP1 also carries other data, such as XMP; a segment without the Exif id falls through
        // and is skipped like the rest.
        if (marker == 0xE1 && n >= 2 + 6 && read(at + 2, id, 6) && std::memcmp(id, "Exif\0\0", 6) == 0) {
            const int64_t start = at + 8, size = n - 8;
            return exifOrientation(
                [&](int64_t off, uint8_t* out, size_t k) {
                    // Offsets inside the block are confined to this segment; without the test a
                    // bad one would read bytes of the segments behind it.
                    return off >= 0 && off <= size && int64_t(k) <= size - off && read(start + off, out, k);
                },
                size);
        }
        at += n;
    }
    return 1;
}

int jpegOrientation(std::span<const uint8_t> file) { return jpegOrientation(memoryRead(file)); }

int webpOrientation(const RandomRead& read, int64_t size) {
    uint8_t h[12 + 8];
    if (size < int64_t(sizeof h) || !read(0, h, sizeof h)) return 1;
    if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WEBP", 4) != 0) return 1;
    // Only an extended file carries metadata chunks; a simple one is its image chunk alone.
    if (std::memcmp(h + 12, "VP8X", 4) != 0) return 1;
    auto le32 = [](const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    // The RIFF size leaves out the first 8 bytes of the file, hence the + 8. The smaller of the
    // two ends wins, so neither trailing data nor an overstated size is walked.
    const int64_t end = std::min<int64_t>(size, int64_t(le32(h + 4)) + 8);
    int64_t at = 12;
    for (int chunks = 0; chunks < 100000 && at + 8 <= end; ++chunks) {
        uint8_t c[8];
        if (!read(at, c, 8)) return 1;
        const int64_t length = le32(c + 4);
        const int64_t start = at + 8;
        if (length > end - start) return 1;
        if (std::memcmp(c, "EXIF", 4) == 0) {
            return exifOrientation(
                [&](int64_t off, uint8_t* out, size_t k) {
                    return off >= 0 && off <= length && int64_t(k) <= length - off && read(start + off, out, k);
                },
                length);
        }
        // A chunk at 12 with 5 bytes of data starts them at 20 and ends at 25; the pad byte puts
        // the next chunk at 26.
        at = start + length + (length & 1); // chunks are padded to an even length
    }
    return 1;
}

int webpOrientation(std::span<const uint8_t> file) { return webpOrientation(memoryRead(file), int64_t(file.size())); }

int readPictureOrientation(const std::string& path) {
    // O_NONBLOCK: opening a FIFO would otherwise wait for a writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return 1;
    struct stat st {};
    int orientation = 1;
    // The check is made on the open descriptor, so it describes the very file that is then read.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const int64_t size = st.st_size;
        const RandomRead read = [fd, size](int64_t at, uint8_t* out, size_t n) {
            return readFileAt(fd, size, at, out, n);
        };
        uint8_t h[12];
        if (read(0, h, 2) && h[0] == 0xFF && h[1] == 0xD8) orientation = jpegOrientation(read);
        else if (read(0, h, 12) && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WEBP", 4) == 0)
            orientation = webpOrientation(read, size);
        else if (read(0, h, 4) && (std::memcmp(h, "II*\0", 4) == 0 || std::memcmp(h, "MM\0*", 4) == 0))
            orientation = exifOrientation(read, size); // a TIFF file is itself the structure EXIF borrows
    }
    ::close(fd);
    return orientation;
}

namespace {

// 15 bpp needs its own case, as 15 / 8 would give 1. For 1 and 4 bpp the result is 0, which
// callers take to mean packed pixels.
int bytesPerPixel(int bpp) { return bpp == 15 ? 2 : bpp / 8; }

// Mirrors every row left-right.
void mirrorRows(Bitmap& bmp) {
    const int w = bmp.width(), n = bytesPerPixel(bmp.bpp());
    for (int y = 0; y < bmp.height(); ++y) {
        if (n == 0) { // 1 and 4 bpp: packed indices
            for (int x = 0; x < w / 2; ++x) {
                const int a = bmp.index(x, y);
                bmp.setIndex(x, y, bmp.index(w - 1 - x, y));
                bmp.setIndex(w - 1 - x, y, a);
            }
            continue;
        }
        uint8_t* r = bmp.row(y);
        // Whole pixels of n bytes trade places, so the channel order within each is kept. In an
        // odd width the middle column stays put.
        for (int x = 0; x < w / 2; ++x) std::swap_ranges(r + x * n, r + (x + 1) * n, r + (w - 1 - x) * n);
    }
}

void flipRows(Bitmap& bmp) {
    const int h = bmp.height();
    for (int y = 0; y < h / 2; ++y) std::swap_ranges(bmp.row(y), bmp.row(y) + bmp.stride(), bmp.row(h - 1 - y));
}

constexpr int kTile = 64;

// Upright rows [y0, y1) of a 5..8 orientation: upright (x, y) is stored
// (y or W-1-y, x or H-1-x). Done in square tiles so both sides stay in cache.
template <int N>
void turnBand(const Bitmap& src, Bitmap& dst, int orientation, int y0, int y1) {
    const int sw = src.width(), sh = src.height();
    const bool columnFromLeft = orientation == 5 || orientation == 6;
    const bool rowFromTop = orientation == 5 || orientation == 8;
    for (int x0 = 0; x0 < dst.width(); x0 += kTile) {
        const int x1 = std::min(dst.width(), x0 + kTile);
        for (int y = y0; y < y1; ++y) {
            // An upright row runs along one stored column, so the byte offset is fixed for the row
            // and only the source row changes. For orientation 6 and a stored 3 x 2 picture,
            // upright (0, 0) comes from column 0 of row 1, the bottom left; for 8, from column 2
            // of row 0, the top right.
            const size_t sx = size_t(columnFromLeft ? y : sw - 1 - y) * N;
            uint8_t* d = dst.row(y) + size_t(x0) * N;
            for (int x = x0; x < x1; ++x, d += N) std::memcpy(d, src.row(rowFromTop ? x : sh - 1 - x) + sx, N);
        }
    }
}

void turnBand(const Bitmap& src, Bitmap& dst, int orientation, int y0, int y1) {
    switch (bytesPerPixel(src.bpp())) {
    case 1: turnBand<1>(src, dst, orientation, y0, y1); return;
    case 2: turnBand<2>(src, dst, orientation, y0, y1); return;
    case 3: turnBand<3>(src, dst, orientation, y0, y1); return;
    case 4: turnBand<4>(src, dst, orientation, y0, y1); return;
    default: break;
    }
    const bool columnFromLeft = orientation == 5 || orientation == 6;
    const bool rowFromTop = orientation == 5 || orientation == 8;
    // Packed pixels have no byte address of their own, so the same mapping goes through index()
    // and setIndex().
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < dst.width(); ++x)
            dst.setIndex(x, y, src.index(columnFromLeft ? y : src.width() - 1 - y, rowFromTop ? x : src.height() - 1 - x));
}

} // namespace

void orientUpright(Bitmap& bmp, int orientation) {
    if (bmp.empty() || orientation < 2 || orientation > 8) return;
    // Orientation 3 takes both steps: a left-right mirror followed by a top-bottom flip is a half
    // turn.
    if (orientation == 2 || orientation == 3) mirrorRows(bmp);
    if (orientation == 3 || orientation == 4) flipRows(bmp);
    if (orientation <= 4) return;
    Bitmap turned(bmp.height(), bmp.width(), bmp.bpp());
    turned.palette() = bmp.palette();
    turned.transparent = bmp.transparent;
    // Bands are kTile rows high, the last one shorter: 130 rows give 64, 64 and 2. No two bands
    // share a destination row, so threads can fill them independently.
    const int bands = (turned.height() + kTile - 1) / kTile;
    // Packed 1 and 4 bpp rows are written a pixel at a time; one thread keeps that simple.
    const unsigned threads = bmp.bpp() < 8 ? 1 : hardwareThreads();
    parallelFor(size_t(bands), threads, [&](size_t band) {
        const int y0 = int(band) * kTile;
        turnBand(bmp, turned, orientation, y0, std::min(turned.height(), y0 + kTile));
    });
    bmp = std::move(turned);
}

} // namespace tavorn
