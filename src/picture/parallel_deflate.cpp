/*
 * Cuts the input into fixed-size segments, deflates them in parallel and joins them into one zlib
 * stream. Each segment is primed with up to 32 KiB of the input before it, so matches can cross a
 * cut. All but the last end in a sync flush, which stops on a byte boundary, so the outputs can
 * simply follow one another. Workers keep their own deflate state, and the checksums are combined
 * in order once all segments are done.
 */
#include "picture/parallel_deflate.h"

#include "picture/parallel_for.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <zlib.h>

namespace tavorn::deflate {

namespace {

constexpr size_t kWindow = 32768;

void grow(Segment& seg, size_t n, size_t keep) {
    std::unique_ptr<uint8_t[]> d(new uint8_t[n]);
    if (keep) std::memcpy(d.get(), seg.out.get(), keep);
    seg.out = std::move(d);
    seg.outSize = n;
}

// zlib's internal state points back at its z_stream, so this may be copied only while ready is
// false, as when compress() builds a worker's State.
struct Deflater {
    z_stream s{};
    bool ready = false;
    ~Deflater() {
        if (ready) deflateEnd(&s);
    }
};

// Deflates `len` bytes at `in`, with the `dictLen` bytes before them (at most
// a window) as the dictionary.
void compressSegment(Deflater& d, int level, const uint8_t* in, size_t dictLen, size_t len, bool last, Segment& seg) {
    // A reset keeps the level of the first call, so one Deflater must serve a single level.
    if (!d.ready) {
        // Negative window bits give raw deflate: a header or trailer per segment would break the
        // joined stream.
        if (deflateInit2(&d.s, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
        d.ready = true;
    } else if (deflateReset(&d.s) != Z_OK) {
        throw std::bad_alloc();
    }
    if (dictLen > 0 && deflateSetDictionary(&d.s, in - dictLen, uInt(dictLen)) != Z_OK) throw std::bad_alloc();
    seg.inLen = len;
    seg.adler = adler32(1, in, uInt(len));
    // The bound plus room for the sync flush's empty stored block.
    grow(seg, size_t(deflateBound(&d.s, uLong(len))) + 64, 0);
    d.s.next_in = const_cast<Bytef*>(in);
    d.s.avail_in = uInt(len);
    size_t have = 0;
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        d.s.next_out = seg.out.get() + have;
        d.s.avail_out = uInt(seg.outSize - have);
        int r = ::deflate(&d.s, flush);
        have = seg.outSize - d.s.avail_out;
        if (r == Z_STREAM_ERROR) throw std::bad_alloc();
        // A full output buffer may hide pending bytes, so a sync flush counts as finished only
        // with room left over.
        const bool done = last ? r == Z_STREAM_END : (d.s.avail_in == 0 && d.s.avail_out != 0);
        if (done) break;
        grow(seg, seg.outSize + 65536, have);
    }
    seg.outLen = have;
}

// Plain bytes.
struct ViewSource final : Source {
    ByteView data;
    explicit ViewSource(ByteView d) : data(d) {}
    std::unique_ptr<State> makeState() const override { return std::make_unique<State>(); }
    const uint8_t* bytes(size_t from, size_t, State&) const override { return data.data() + from; }
};

} // namespace

size_t Pieces::size() const {
    size_t n = sizeof header + sizeof trailer;
    for (const Segment& s : segments) n += s.outLen;
    return n;
}

Pieces compress(const Source& source, size_t total, int level, const Tuning& tuning) {
    level = std::clamp(level, 0, 9);
    const size_t segBytes = std::max<size_t>(tuning.segmentBytes, 1);
    // Empty input still gets one segment, which writes the final block.
    const size_t count = std::max<size_t>(1, (total + segBytes - 1) / segBytes);
    Pieces z;
    struct State {
        Deflater deflater;
        std::unique_ptr<Source::State> source;
    };
    z.segments.resize(count);
    parallelFor(
        count, tuning.threads ? tuning.threads : hardwareThreads(),
        [&] { return std::make_unique<State>(State{{}, source.makeState()}); },
        [&](std::unique_ptr<State>& st, size_t i) {
            const size_t start = i * segBytes;
            const size_t len = std::min(segBytes, total - start);
            // With 65536-byte segments and 100000 bytes, segment 1 starts at 65536, has 34464
            // bytes and a 32768-byte dictionary; segment 0 has none.
            const size_t dict = std::min(start, kWindow);
            const uint8_t* bytes = source.bytes(start - dict, start + len, *st->source);
            compressSegment(st->deflater, level, bytes + dict, dict, len, i + 1 == count, z.segments[i]);
        });

    // zlib's header: 32 KiB window, deflate, FLEVEL as zlib itself sets it.
    const unsigned flevel = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    const unsigned cmf = 0x78;
    unsigned flg = flevel << 6;
    // Makes the two header bytes a multiple of 31: at level 6, 30848 leaves 3, so 28 is added and
    // flg becomes 0x9C.
    flg += 31 - (cmf * 256 + flg) % 31;
    z.header[0] = uint8_t(cmf);
    z.header[1] = uint8_t(flg);
    uLong adler = z.segments[0].adler;
    for (size_t i = 1; i < count; ++i)
        adler = adler32_combine(adler, z.segments[i].adler, z_off_t(z.segments[i].inLen));
    // The checksum is stored high byte first.
    for (int k = 0; k < 4; ++k) z.trailer[k] = uint8_t(adler >> (24 - 8 * k));
    return z;
}

Bytes zlibCompress(ByteView data, int level, const Tuning& tuning) {
    const Pieces z = compress(ViewSource(data), data.size(), level, tuning);
    Bytes out;
    out.reserve(z.size());
    z.each([&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); });
    return out;
}

} // namespace tavorn::deflate
