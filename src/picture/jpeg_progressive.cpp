// The coder follows libjpeg's progressive Huffman coder (jcphuff.c), its
// table builder (jchuff.c) and its scan headers (jcmarker.c) step for step,
// so that the files are byte-identical to the ones libjpeg writes itself.
//
// A scan is cut into bands of MCUs. Two passes run over the bands side by
// side: one counts the symbols, one writes the bits with the tables built
// from the counts. A band's symbols depend on the coefficients alone, except
// for the run of blocks with nothing left to code (EOBRUN) and, in a
// refinement scan, the correction bits waiting with it: a band notes its
// leading blocks that only lengthen the run, codes the rest as if the run
// were empty, and hands on the run it ends with. Joining the bands in order
// replays the leading blocks on the run handed in, which tells what is
// flushed before each band's own bits.
#include "picture/jpeg_progressive.h"

#include "picture/big_alloc.h"
#include "picture/parallel_for.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

namespace tavorn {

namespace {

// libjpeg flushes the run before its counter overflows, and before its
// buffer of 1000 correction bits could overflow during the next block.
constexpr uint32_t kEobRunLimit = 0x7FFF;
constexpr size_t kCorrectionBitsLimit = 1000 - 64 + 1;
constexpr int kMaxCoefficientBits = 10;

std::atomic<size_t> bandUnitsOverride{0};
std::atomic<size_t> arenaBytesPerBlock{128};

// What the passes over a band call for every block goes into their clones.
#define TAVORN_IN_CLONES inline __attribute__((always_inline))
#define TAVORN_IN_LAMBDA __attribute__((always_inline))

inline int bitLength(uint32_t v) { return v ? 32 - __builtin_clz(v) : 0; }

// One instruction in the wide-vector clones (AVX2 machines all count bits).
TAVORN_IN_CLONES int bitsSet(uint64_t v) { return __builtin_popcountll(v); }

[[noreturn]] void badCoefficient() { throw PictureError(kJpegEncodeFailedText); }

// Memory in whole huge pages: a part of one is never left in small pages.
constexpr size_t kHugePage = size_t(2) << 20;
class ScanBlock {
public:
    ScanBlock() = default;
    explicit ScanBlock(size_t n) : n_((std::max(n, size_t(1)) + kHugePage - 1) / kHugePage * kHugePage) {
        p_ = static_cast<uint8_t*>(allocateBlock(n_));
        if (!p_) throw std::bad_alloc();
    }
    ScanBlock(ScanBlock&& o) noexcept : n_(o.n_), p_(std::exchange(o.p_, nullptr)) {}
    ScanBlock& operator=(ScanBlock&& o) noexcept {
        std::swap(p_, o.p_), std::swap(n_, o.n_);
        return *this;
    }
    ~ScanBlock() { freeBlock(p_, n_); }
    uint8_t* get() const { return p_; }
    size_t size() const { return n_; }

private:
    size_t n_ = 0;
    uint8_t* p_ = nullptr;
};

// A place for a scan's masks or bits: in the arena, or a block of its own
// when the arena has no room for it.
struct ScanPiece {
    uint8_t* p = nullptr;
    ScanBlock own;
    ScanPiece() = default;
    ScanPiece(uint8_t* at, ScanBlock&& block) : p(at), own(std::move(block)) {}
    ScanPiece(ScanPiece&& o) noexcept : p(std::exchange(o.p, nullptr)), own(std::move(o.own)) {}
    ScanPiece& operator=(ScanPiece&& o) noexcept {
        std::swap(p, o.p), std::swap(own, o.own);
        return *this;
    }
    uint8_t* get() const { return p; }
};

// One run of huge pages that the scans' masks and bits are placed in, each
// at the lowest address it fits, kept from scan to scan (and, in a
// workspace, from file to file). Only about the busiest moment's worth of it
// is ever touched, and the kernel clears its pages once: fresh pages for
// every scan cost some 5% of a file's time.
class ScanArena {
public:
    // Before a file: room for its busiest moment, by a generous guess. Only
    // address space: a system that will not give that much (a huge picture
    // on a small machine) leaves the pieces that do not fit their own blocks.
    void reserve(size_t bytes) {
        if (room_.size() >= bytes || !used_.empty()) return;
        try {
            room_ = ScanBlock(bytes);
        } catch (const std::bad_alloc&) {
            // what room there is serves what fits in it
        }
    }
    ScanPiece take(size_t n) {
        n = (std::max<size_t>(n, 1) + 63) & ~size_t(63); // its own cache lines
        size_t at = 0;
        auto it = used_.begin();
        for (; it != used_.end() && it->first < at + n; ++it) at = it->first + it->second;
        if (at + n > room_.size()) { // rare: a picture that codes far larger than the guess
            ScanBlock block(n);
            uint8_t* p = block.get();
            return ScanPiece(p, std::move(block));
        }
        used_.insert(it, {at, n});
        return ScanPiece(room_.get() + at, ScanBlock());
    }
    void give(ScanPiece&& piece) {
        if (piece.p && !piece.own.get()) {
            const size_t at = size_t(piece.p - room_.get());
            used_.erase(std::find_if(used_.begin(), used_.end(), [&](const auto& u) { return u.first == at; }));
        }
        piece = ScanPiece();
    }

private:
    ScanBlock room_;
    std::vector<std::pair<size_t, size_t>> used_; // (offset, size), by offset
};

// Bytes that are not cleared before they are written: every one of a
// picture's worth is written once, and clearing would only touch it twice.
// Written into room lent by the scan; only a band that outgrows it gets its own.
struct RawBytes {
    struct Data {
        uint8_t* p = nullptr;
        uint8_t* get() const { return p; }
        uint8_t& operator[](size_t i) const { return p[i]; }
    } data;
    std::unique_ptr<uint8_t[]> own;
    size_t size = 0, capacity = 0;
    void lend(uint8_t* room, size_t n) {
        own.reset();
        data.p = room;
        size = 0, capacity = n;
    }
    void room(size_t more) {
        if (size + more <= capacity) return;
        const size_t wanted = std::max({size + more, capacity * 2, size_t(4096)});
        std::unique_ptr<uint8_t[]> bigger(new uint8_t[wanted]);
        if (size) std::memcpy(bigger.get(), data.p, size);
        own = std::move(bigger);
        data.p = own.get();
        capacity = wanted;
    }
};

// Bits first to last, most significant first, without byte stuffing.
struct BitString {
    RawBytes bytes;
    uint64_t acc = 0;
    int fill = 0; // bits of acc not yet in bytes
    TAVORN_IN_CLONES void put(uint32_t value, int size) { // size <= 32
        acc = (acc << size) | (value & ((uint64_t(1) << size) - 1));
        fill += size;
        if (fill >= 32) {
            fill -= 32;
            if (bytes.size + 4 > bytes.capacity) bytes.room(4);
            const uint32_t w = uint32_t(acc >> fill);
            uint8_t* o = bytes.data.get() + bytes.size;
            o[0] = uint8_t(w >> 24), o[1] = uint8_t(w >> 16), o[2] = uint8_t(w >> 8), o[3] = uint8_t(w);
            bytes.size += 4;
        }
    }
    // Whole bytes out; fewer than 8 bits stay in acc.
    void finish() {
        bytes.room(4);
        while (fill >= 8) {
            fill -= 8;
            bytes.data[bytes.size++] = uint8_t(acc >> fill);
        }
    }
};

// The file itself as a StuffedWriter's output, grown as RawBytes grows and
// within the room made for it first; cut to its length when done.
// With a drain, the file is only a buffer: once it holds enough, its bytes
// go to the drain and it starts again.
struct FileBytes {
    Bytes& file;
    size_t size;
    struct Data {
        Bytes* file;
        uint8_t* get() const { return file->data(); }
        uint8_t& operator[](size_t i) const { return (*file)[i]; }
    } data;
    const ByteSink* drain;
    static constexpr size_t kDrainAt = size_t(256) << 10;
    FileBytes(Bytes& f, const ByteSink* d) : file(f), size(f.size()), data{&f}, drain(d) {}
    ~FileBytes() { file.resize(size); }
    void room(size_t more) {
        if (drain && size > 0 && size + more > kDrainAt) {
            (*drain)(ByteView(file.data(), size));
            size = 0;
        }
        if (size + more <= file.size()) return;
        // Within the room made before, only what is asked for is touched.
        file.resize(size + more <= file.capacity() ? size + more : std::max(size + more, file.size() * 2));
    }
};

// The scan's data as libjpeg writes it: a zero byte after every 0xFF.
template <class Buffer>
struct StuffedWriter {
    Buffer& out;
    uint64_t acc = 0;
    int fill = 0;
    void put(uint32_t value, int size) { // size <= 32
        out.room(10);
        acc = (acc << size) | (value & ((uint64_t(1) << size) - 1));
        fill += size;
        while (fill >= 8) {
            fill -= 8;
            const uint8_t b = uint8_t(acc >> fill);
            out.data[out.size++] = b;
            if (b == 0xFF) out.data[out.size++] = 0;
        }
    }
    // A buffer asks for room for a piece at a time, so a drained one stays small.
    static constexpr size_t kPiece = size_t(64) << 10;
    void append(const BitString& s) {
        const uint8_t* p = s.bytes.data.get();
        const uint8_t* const last = p + s.bytes.size;
        while (p < last) {
            const uint8_t* const end = p + std::min<size_t>(size_t(last - p), kPiece);
            out.room(2 * size_t(end - p) + 8);
            uint8_t* o = out.data.get() + out.size;
            if (fill == 0) {
                // Byte-aligned: copied, a zero put after each 0xFF.
                while (p < end) {
                    const void* ff = std::memchr(p, 0xFF, size_t(end - p));
                    const uint8_t* stop = ff ? static_cast<const uint8_t*>(ff) + 1 : end;
                    std::memcpy(o, p, size_t(stop - p));
                    o += stop - p;
                    if (ff) *o++ = 0;
                    p = stop;
                }
            } else {
                for (; end - p >= 4; p += 4) {
                    acc = (acc << 32) | (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
                    const uint32_t v = uint32_t(acc >> fill);
                    // No byte of v is 0xFF: the four go out as they are.
                    if (((~v - 0x01010101u) & v & 0x80808080u) == 0) {
                        o[0] = uint8_t(v >> 24), o[1] = uint8_t(v >> 16), o[2] = uint8_t(v >> 8), o[3] = uint8_t(v);
                        o += 4;
                        continue;
                    }
                    for (int i = 3; i >= 0; --i) {
                        const uint8_t b = uint8_t(v >> (8 * i));
                        *o++ = b;
                        if (b == 0xFF) *o++ = 0;
                    }
                }
                for (; p < end; ++p) {
                    acc = (acc << 8) | *p;
                    const uint8_t v = uint8_t(acc >> fill);
                    *o++ = v;
                    if (v == 0xFF) *o++ = 0;
                }
            }
            out.size = size_t(o - out.data.get());
        }
        if (s.fill) put(uint32_t(s.acc), s.fill);
    }
    // libjpeg pads the last byte with ones.
    void flush() {
        put(0x7F, 7);
        acc = 0;
        fill = 0;
    }
};

struct HuffTable {
    uint8_t bits[17]{}; // bits[n]: how many codes of length n
    uint8_t values[256]{};
    int count = 0;
};

struct DerivedTable {
    uint32_t code[256]{};
    uint8_t size[256]{};
};

using Counts = std::array<std::array<long, 257>, 4>;

// libjpeg's jpeg_gen_optimal_table, ties and length limiting included.
HuffTable optimalTable(std::array<long, 257> freq) {
    constexpr int kMaxCodeLength = 32;
    uint8_t bits[kMaxCodeLength + 1]{};
    int codesize[257]{};
    int others[257];
    std::fill(std::begin(others), std::end(others), -1);
    freq[256] = 1; // no real symbol gets the code of all ones
    for (;;) {
        int c1 = -1, c2 = -1;
        long v = 1000000000L;
        for (int i = 0; i <= 256; i++)
            if (freq[size_t(i)] && freq[size_t(i)] <= v) v = freq[size_t(i)], c1 = i;
        v = 1000000000L;
        for (int i = 0; i <= 256; i++)
            if (freq[size_t(i)] && freq[size_t(i)] <= v && i != c1) v = freq[size_t(i)], c2 = i;
        if (c2 < 0) break;
        freq[size_t(c1)] += freq[size_t(c2)];
        freq[size_t(c2)] = 0;
        codesize[c1]++;
        while (others[c1] >= 0) {
            c1 = others[c1];
            codesize[c1]++;
        }
        others[c1] = c2;
        codesize[c2]++;
        while (others[c2] >= 0) {
            c2 = others[c2];
            codesize[c2]++;
        }
    }
    for (int i = 0; i <= 256; i++)
        if (codesize[i]) {
            if (codesize[i] > kMaxCodeLength) badCoefficient();
            bits[codesize[i]]++;
        }
    int i = kMaxCodeLength;
    for (; i > 16; i--)
        while (bits[i] > 0) {
            int j = i - 2;
            while (bits[j] == 0) j--;
            bits[i] -= 2;
            bits[i - 1]++;
            bits[j + 1] += 2;
            bits[j]--;
        }
    while (bits[i] == 0) i--;
    bits[i]--;
    HuffTable t;
    std::memcpy(t.bits, bits, sizeof t.bits);
    for (int len = 1; len <= kMaxCodeLength; len++)
        for (int s = 0; s <= 255; s++)
            if (codesize[s] == len) t.values[t.count++] = uint8_t(s);
    return t;
}

DerivedTable derivedTable(const HuffTable& t) {
    DerivedTable d;
    uint32_t code = 0;
    int p = 0;
    for (int len = 1; len <= 16; len++) {
        for (int n = 0; n < t.bits[len]; n++, p++) {
            d.code[t.values[p]] = code++;
            d.size[t.values[p]] = uint8_t(len);
        }
        code <<= 1;
    }
    return d;
}

// The run of blocks with nothing left to code and, in a refinement scan,
// the correction bits that wait for it, first bit highest.
struct EobRun {
    uint32_t blocks = 0;
    uint32_t bits = 0;
    std::array<uint64_t, (kCorrectionBitsLimit + 64) / 64 + 1> words{};
    // Appends the n low bits of v (n <= 63), the highest first.
    void append(uint64_t v, int n) {
        if (n == 0) return;
        const int at = int(bits % 64);
        const size_t w = bits / 64;
        if (at + n <= 64) {
            words[w] |= v << (64 - at - n);
        } else {
            const int first = 64 - at;
            words[w] |= v >> (n - first);
            words[w + 1] |= v << (64 - (n - first));
        }
        bits += uint32_t(n);
    }
    void clear() {
        for (size_t w = 0; w * 64 < bits; ++w) words[w] = 0;
        blocks = 0;
        bits = 0;
    }
};

// Counts symbols, and the bits sent as they are (a symbol's own extra bits
// follow from the symbol).
struct Counter {
    Counts* counts;
    size_t rawBits = 0;
    void code(int table, int symbol, uint32_t, int) { (*counts)[size_t(table)][size_t(symbol)]++; }
    void bits(uint64_t, int n) { rawBits += size_t(n); }
    void correction(const EobRun& run) { rawBits += run.bits; }
    static constexpr bool kWrites = false;
};

// Writes symbols and bits into Out (a BitString or a StuffedWriter).
template <class Out>
struct Emitter {
    const std::array<DerivedTable, 4>* tables;
    Out* out;
    TAVORN_IN_CLONES void code(int table, int symbol, uint32_t extra, int extraBits) {
        const DerivedTable& d = (*tables)[size_t(table)];
        if (d.size[symbol] == 0) badCoefficient();
        out->put((d.code[symbol] << extraBits) | (extra & ((uint32_t(1) << extraBits) - 1)),
                 d.size[symbol] + extraBits);
    }
    TAVORN_IN_CLONES void bits(uint64_t v, int n) { // n <= 64
        if (n > 32) {
            out->put(uint32_t(v >> 32), n - 32);
            n = 32;
        }
        out->put(uint32_t(v), n);
    }
    void correction(const EobRun& run) {
        uint32_t left = run.bits;
        for (size_t w = 0; left; ++w) {
            const int n = int(std::min<uint32_t>(left, 64));
            bits(run.words[w] >> (64 - n), n);
            left -= uint32_t(n);
        }
    }
    static constexpr bool kWrites = true;
};

template <class Sink>
TAVORN_IN_CLONES void flushRun(Sink& sink, int table, EobRun& run) {
    if (run.blocks == 0) return;
    const int n = bitLength(run.blocks) - 1;
    sink.code(table, n << 4, run.blocks, n);
    sink.correction(run);
    run.clear();
}

struct ScanShape {
    const ProgressiveScan* scan = nullptr;
    std::array<const ProgressiveComponent*, 4> comps{};
    bool interleaved = false;
    size_t unitsWide = 0, units = 0;
    int sl = 0; // coefficients per block in the scan
};

// The DC of a block in an interleaved scan's walk. Blocks that pad an MCU
// past the picture have no AC and a DC copied from the block before them:
// on the right the row's last real block, below it the MCU's last block of
// the row above.
int dcAt(const ProgressiveComponent& c, int bx, int by) {
    while (by >= c.blocksHigh) {
        bx = bx / c.hSamp * c.hSamp + c.hSamp - 1;
        --by;
    }
    bx = std::min(bx, c.blocksWide - 1);
    return c.dc[size_t(by) * size_t(c.blocksWide) + size_t(bx)];
}

// f(component in scan, DC) for every block of a unit, in libjpeg's order.
template <class F>
TAVORN_IN_CLONES void forEachDc(const ScanShape& s, size_t unit, F&& f) {
    if (!s.interleaved) {
        f(0, int(s.comps[0]->dc[unit]));
        return;
    }
    const size_t ux = unit % s.unitsWide, uy = unit / s.unitsWide;
    for (int ci = 0; ci < s.scan->components; ++ci) {
        const ProgressiveComponent& c = *s.comps[size_t(ci)];
        const int bx = int(ux) * c.hSamp, by = int(uy) * c.vSamp;
        if (bx + c.hSamp <= c.blocksWide && by + c.vSamp <= c.blocksHigh) {
            const int16_t* row = c.dc + size_t(by) * size_t(c.blocksWide) + size_t(bx);
            for (int yy = 0; yy < c.vSamp; ++yy, row += c.blocksWide)
                for (int xx = 0; xx < c.hSamp; ++xx) f(ci, int(row[xx]));
            continue;
        }
        for (int yy = 0; yy < c.vSamp; ++yy)
            for (int xx = 0; xx < c.hSamp; ++xx) f(ci, dcAt(c, bx + xx, by + yy));
    }
}

// A block of a one-component scan: its nonzero AC coefficients.
struct SparseBlock {
    uint64_t mask = 0; // zigzag positions 1..63
    const uint8_t* values = nullptr;
    bool wide = false;
    // f(value of rank) with the width decided once for a whole loop.
    template <class F>
    TAVORN_IN_CLONES auto withValues(F&& f) const {
        if (!wide) return f([v = values](int rank) TAVORN_IN_LAMBDA { return int(int8_t(v[rank])); });
        return f([v = values](int rank) TAVORN_IN_LAMBDA {
            int16_t c;
            std::memcpy(&c, v + 2 * rank, 2);
            return int(c);
        });
    }
};

// All ones when the condition holds, else none.
TAVORN_IN_CLONES uint64_t ifSet(bool condition) { return uint64_t(0) - uint64_t(condition); }

TAVORN_IN_CLONES SparseBlock blockOf(const ScanShape& s, size_t unit) {
    const SparseBlocks& b = s.comps[0]->ac;
    const uint64_t m = b.mask[unit];
    return {m & ~kWideBlock, b.values + b.start[unit], (m & kWideBlock) != 0};
}

template <class Sink>
TAVORN_IN_CLONES void codeDcFirst(const ScanShape& s, size_t from, size_t to, Sink& sink) {
    const int al = s.scan->al;
    std::array<int, 4> last{};
    if (from > 0) forEachDc(s, from - 1, [&](int ci, int dc) { last[size_t(ci)] = dc >> al; });
    std::array<int, 4> table{};
    for (int ci = 0; ci < s.scan->components; ++ci) table[size_t(ci)] = s.comps[size_t(ci)]->dcTable;
    for (size_t u = from; u < to; ++u)
        forEachDc(s, u, [&](int ci, int dc) {
            const int t = dc >> al;
            const int diff = t - last[size_t(ci)];
            last[size_t(ci)] = t;
            const int n = bitLength(uint32_t(diff < 0 ? -diff : diff));
            if (n > kMaxCoefficientBits + 1) badCoefficient();
            sink.code(table[size_t(ci)], n, uint32_t(diff < 0 ? diff - 1 : diff), n);
        });
}

template <class Sink>
TAVORN_IN_CLONES void codeDcRefine(const ScanShape& s, size_t from, size_t to, Sink& sink) {
    const int al = s.scan->al;
    for (size_t u = from; u < to; ++u) forEachDc(s, u, [&](int, int dc) { sink.bits(uint32_t(dc >> al) & 1, 1); });
}

inline uint64_t below(int k) { return k >= 64 ? ~uint64_t(0) : (uint64_t(1) << k) - 1; }

// The scan's coefficients of a block (zigzag positions ss..ss+sl-1) as bits.
inline uint64_t scanPositions(uint64_t all64, int ss, int sl) { return (all64 >> ss) & below(sl); }

// The scan's positions of a first AC scan's block whose coefficient is not
// zero after the point transform.
TAVORN_IN_CLONES uint64_t firstAcPositions(const SparseBlock& b, int ss, int sl, int al) {
    const uint64_t stored = scanPositions(b.mask, ss, sl);
    if (al == 0 || stored == 0) return stored;
    return b.withValues([&](auto value) TAVORN_IN_LAMBDA {
        uint64_t nz = 0;
        int rank = bitsSet(b.mask & below(ss));
        for (uint64_t left = stored; left; left &= left - 1, ++rank) {
            const int c = value(rank);
            nz |= left & (~left + 1) & ifSet((c < 0 ? -c : c) >> al != 0);
        }
        return nz;
    });
}

// One block of a first AC scan, as libjpeg's encode_mcu_AC_first codes it;
// nz: its positions from the scan's first on, as firstAcPositions gives them.
template <class Sink>
TAVORN_IN_CLONES void codeAcFirstBlock(uint64_t nz, const SparseBlock& b, int ss, int sl, int al, int table, Sink& sink,
                                       EobRun& run) {
    if (nz && run.blocks) flushRun(sink, table, run);
    int prev = -1;
    b.withValues([&](auto value) TAVORN_IN_LAMBDA {
        // The scan's positions as bits of the block's mask.
        const uint64_t mask = b.mask >> ss;
        const int before = bitsSet(b.mask & below(ss));
        while (nz) {
            const int k = __builtin_ctzll(nz);
            nz &= nz - 1;
            int r = k - prev - 1;
            prev = k;
            while (r > 15) {
                sink.code(table, 0xF0, 0, 0);
                r -= 16;
            }
            // The point transform of a negative coefficient is that of its
            // magnitude; its bits are the complement.
            const int c = value(before + bitsSet(mask & below(k)));
            const int sign = c >> 31;
            const int a = ((c ^ sign) - sign) >> al;
            const int n = bitLength(uint32_t(a));
            if (n > kMaxCoefficientBits) badCoefficient();
            sink.code(table, (r << 4) + n, uint32_t(a ^ sign), n);
        }
    });
    if (prev < sl - 1 && ++run.blocks == kEobRunLimit) flushRun(sink, table, run);
}

// A block of a refinement AC scan, as masks over its coefficients.
struct RefineAc {
    uint64_t nonzero = 0;  // nonzero after the point transform
    uint64_t newOnes = 0;  // newly nonzero (magnitude 1)
    // The bit each one sends: for the ones coded before, the bit refined;
    // for the newly nonzero ones, whether they are positive.
    uint64_t bits = 0;
};

TAVORN_IN_CLONES RefineAc prepareRefineAc(const SparseBlock& b, int ss, int sl, int al) {
    return b.withValues([&](auto value) TAVORN_IN_LAMBDA {
        RefineAc r;
        int rank = bitsSet(b.mask & below(ss));
        for (uint64_t left = scanPositions(b.mask, ss, sl); left; left &= left - 1, ++rank) {
            const uint64_t bit = left & (~left + 1);
            const int c = value(rank);
            const int a = (c < 0 ? -c : c) >> al;
            r.nonzero |= bit & ifSet(a != 0);
            r.newOnes |= bit & ifSet(a == 1);
            r.bits |= bit & ifSet(((a == 1) & (c > 0)) | ((a != 1) & (a & 1)));
        }
        return r;
    });
}

// The bits of v at the positions set in mask, the lowest position first
// and highest in the result.
TAVORN_IN_CLONES uint64_t gatherBits(uint64_t v, uint64_t mask, int& n) {
    uint64_t out = 0;
    n = 0;
    for (; mask; mask &= mask - 1, ++n) out = out << 1 | (v >> __builtin_ctzll(mask) & 1);
    return out;
}

// One block of a refinement scan, as libjpeg's encode_mcu_AC_refine codes it,
// coefficient by coefficient.
template <class Sink>
void codeRefineBlockInSteps(const RefineAc& b, int sl, int table, Sink& sink, EobRun& run) {
    const int eob = b.newOnes ? 63 - __builtin_clzll(b.newOnes) : -1;
    int r = 0, prev = -1;
    uint64_t pending = 0; // correction bits of this block since the last symbol
    int pendingCount = 0;
    uint64_t nz = b.nonzero;
    while (nz) {
        const int k = __builtin_ctzll(nz);
        nz &= nz - 1;
        r += k - prev - 1;
        prev = k;
        while (r > 15 && k <= eob) {
            flushRun(sink, table, run);
            sink.code(table, 0xF0, 0, 0);
            r -= 16;
            sink.bits(pending, pendingCount);
            pending = 0, pendingCount = 0;
        }
        if (!(b.newOnes >> k & 1)) {
            pending = pending << 1 | (b.bits >> k & 1);
            ++pendingCount;
            continue;
        }
        flushRun(sink, table, run);
        sink.code(table, (r << 4) + 1, uint32_t(b.bits >> k & 1), 1);
        sink.bits(pending, pendingCount);
        pending = 0, pendingCount = 0;
        r = 0;
    }
    r += sl - 1 - prev;
    if (r > 0 || pendingCount > 0) {
        ++run.blocks;
        run.append(pending, pendingCount);
        if (run.blocks == kEobRunLimit || run.bits > kCorrectionBitsLimit) flushRun(sink, table, run);
    }
}

// The same, a newly nonzero coefficient at a time: the zeros and correction
// bits before each are counted and gathered at once. A stretch of more than
// 15 zeros before one of them needs the steps above.
template <class Sink>
TAVORN_IN_CLONES void codeRefineBlock(const RefineAc& b, int sl, int table, Sink& sink, EobRun& run) {
    const uint64_t inScan = below(sl);
    const uint64_t zeros = ~b.nonzero & inScan, corrections = b.nonzero & ~b.newOnes;
    int prev = -1, count = 0;
    uint8_t at[64], zerosBefore[64];
    for (uint64_t ones = b.newOnes; ones; ones &= ones - 1) {
        const int k = __builtin_ctzll(ones);
        const int r = bitsSet(zeros & below(k) & ~below(prev + 1));
        if (r > 15) return codeRefineBlockInSteps(b, sl, table, sink, run);
        at[count] = uint8_t(k), zerosBefore[count++] = uint8_t(r);
        prev = k;
    }
    if (count) flushRun(sink, table, run);
    prev = -1;
    for (int i = 0; i < count; ++i) {
        const int k = at[i];
        sink.code(table, (zerosBefore[i] << 4) + 1, uint32_t(b.bits >> k & 1), 1);
        if constexpr (Sink::kWrites) {
            int n;
            const uint64_t bits = gatherBits(b.bits, corrections & below(k) & ~below(prev + 1), n);
            sink.bits(bits, n);
        } else {
            sink.bits(0, bitsSet(corrections & below(k) & ~below(prev + 1)));
        }
        prev = k;
    }
    const uint64_t after = inScan & ~below(prev + 1);
    if (after == 0) return; // the last coefficient was a newly nonzero one
    int n;
    const uint64_t bits = gatherBits(b.bits, corrections & after, n);
    ++run.blocks;
    run.append(bits, n);
    if (run.blocks == kEobRunLimit || run.bits > kCorrectionBitsLimit) flushRun(sink, table, run);
}


struct Band {
    size_t from = 0, to = 0;
    size_t leading = 0;                  // blocks at the start that only lengthen the run
    std::vector<uint64_t> leadingBits;   // refinement: the correction bits of each of them
    std::vector<uint8_t> leadingCounts;
    bool hasBody = false;                // a block after them codes something
    // The body's blocks as the first pass saw them, in the scan's masks.
    uint64_t* firstAc = nullptr;
    RefineAc* refineAc = nullptr;
    EobRun trailing;                     // the run the body ends with
    Counts counts{};
    size_t rawBits = 0;                  // of the body, sent as they are
    std::vector<EobRun> before;          // runs flushed before the body, found when joining
    BitString body;
    // Ready for another scan; the vectors keep their room.
    void reset(size_t start, size_t end) {
        from = start, to = end;
        leading = 0;
        leadingBits.clear(), leadingCounts.clear();
        hasBody = false;
        firstAc = nullptr, refineAc = nullptr;
        trailing.clear();
        counts = {};
        rawBits = 0;
        before.clear();
        body.bytes.lend(nullptr, 0), body.acc = 0, body.fill = 0;
    }
};

struct ScanWork {
    ScanShape shape;
    bool dc = false, refine = false;
    std::vector<Band> bands;
    std::vector<EobRun> after; // the run flushed at the end
    std::array<DerivedTable, 4> tables{};
    std::vector<uint8_t> bytes; // the scan's tables and header
    // The bands' masks, from the first pass to the end of the second, and
    // their bits, sized from the first pass's counts, until stitched.
    ScanPiece masks, bodies;
    bool keepRoom = false;      // done with, it keeps its small vectors for the next scan
    void release(ScanArena& arena) {
        arena.give(std::move(masks));
        arena.give(std::move(bodies));
        if (!keepRoom) *this = ScanWork();
    }
};

size_t bandCount(size_t units) {
    const size_t forced = bandUnitsOverride.load();
    if (forced) return (units + forced - 1) / forced;
    const size_t most = size_t(hardwareThreads()) * 4;
    return std::clamp<size_t>(units / 512, 1, most);
}

// First pass over a band: where its own coding starts, its symbol counts
// and the run it ends with.
TAVORN_WIDE_VECTORS void countBand(const ScanWork& w, Band& band) {
    const ScanShape& s = w.shape;
    Counter counter{&band.counts};
    if (w.dc) {
        if (!w.refine) codeDcFirst(s, band.from, band.to, counter);
        return;
    }
    struct Tally { // the raw bits go to the band whatever way the pass ends
        Band& band;
        Counter& counter;
        ~Tally() { band.rawBits = counter.rawBits; }
    } tally{band, counter};
    const int ss = s.scan->ss, sl = s.sl, al = s.scan->al, table = s.comps[0]->acTable;
    size_t u = band.from;
    if (!w.refine) {
        uint64_t nz = 0;
        for (; u < band.to; ++u)
            if ((nz = firstAcPositions(blockOf(s, u), ss, sl, al))) break;
        band.leading = u - band.from;
        band.hasBody = u < band.to;
        if (!band.hasBody) return;
        band.firstAc[0] = nz;
        codeAcFirstBlock(nz, blockOf(s, u), ss, sl, al, table, counter, band.trailing);
        for (size_t i = 1; ++u < band.to; ++i) {
            const SparseBlock block = blockOf(s, u);
            nz = band.firstAc[i] = firstAcPositions(block, ss, sl, al);
            codeAcFirstBlock(nz, block, ss, sl, al, table, counter, band.trailing);
        }
        return;
    }
    for (; u < band.to; ++u) {
        const RefineAc b = prepareRefineAc(blockOf(s, u), ss, sl, al);
        if (b.newOnes) break;
        // Nothing new in it: its earlier coefficients' bits wait with the run.
        int n;
        band.leadingBits.push_back(gatherBits(b.bits, b.nonzero, n));
        band.leadingCounts.push_back(uint8_t(n));
    }
    band.leading = u - band.from;
    band.hasBody = u < band.to;
    for (size_t i = 0; u < band.to; ++u, ++i) {
        RefineAc& b = band.refineAc[i];
        b = prepareRefineAc(blockOf(s, u), ss, sl, al);
        codeRefineBlock(b, sl, table, counter, band.trailing);
    }
}

// Joins the bands' runs in order: what each band's leading blocks add to the
// run handed in, what is flushed before its body, what at the end.
void joinRuns(ScanWork& w) {
    EobRun run;
    const int table = w.shape.comps[0]->acTable;
    Counts extra{};
    Counter counter{&extra};
    for (Band& band : w.bands) {
        for (size_t i = 0; i < band.leading; ++i) {
            ++run.blocks;
            if (w.refine) run.append(band.leadingBits[i], band.leadingCounts[i]);
            if (run.blocks == kEobRunLimit || run.bits > kCorrectionBitsLimit) {
                band.before.push_back(run);
                flushRun(counter, table, run);
            }
        }
        if (band.hasBody) {
            if (run.blocks) {
                band.before.push_back(run);
                flushRun(counter, table, run);
            }
            run = band.trailing;
        }
    }
    if (run.blocks) {
        w.after.push_back(run);
        flushRun(counter, table, run);
    }
    for (size_t s = 0; s < 257; ++s) w.bands.front().counts[size_t(table)][s] += extra[size_t(table)][s];
}

void putMarker(std::vector<uint8_t>& out, uint8_t marker, size_t length) {
    out.push_back(0xFF);
    out.push_back(marker);
    out.push_back(uint8_t(length >> 8));
    out.push_back(uint8_t(length));
}

// The scan's tables from the bands' counts, then its DHT markers and SOS as
// libjpeg's write_scan_header puts them: a table once per scan, none for a
// DC refinement, no AC table in a DC scan, 0 in the SOS for a table not used.
void buildTablesAndHeader(ScanWork& w) {
    const ProgressiveScan& scan = *w.shape.scan;
    const bool dcTables = scan.ss == 0 && scan.ah == 0, acTables = scan.se != 0;
    std::array<bool, 4> built{};
    std::array<HuffTable, 4> tables{};
    for (int ci = 0; ci < scan.components; ++ci) {
        const ProgressiveComponent& c = *w.shape.comps[size_t(ci)];
        if (w.dc && scan.ah != 0) continue;
        const int t = w.dc ? c.dcTable : c.acTable;
        if (built[size_t(t)]) continue;
        std::array<long, 257> freq{};
        for (const Band& b : w.bands)
            for (size_t s = 0; s < 257; ++s) freq[s] += b.counts[size_t(t)][s];
        tables[size_t(t)] = optimalTable(freq);
        w.tables[size_t(t)] = derivedTable(tables[size_t(t)]);
        built[size_t(t)] = true;
    }
    std::array<bool, 4> sent{};
    for (int ci = 0; ci < scan.components; ++ci) {
        const ProgressiveComponent& c = *w.shape.comps[size_t(ci)];
        for (const bool ac : {false, true}) {
            if (ac ? !acTables : !dcTables) continue;
            const int t = ac ? c.acTable : c.dcTable;
            if (sent[size_t(t)]) continue;
            sent[size_t(t)] = true;
            const HuffTable& h = tables[size_t(t)];
            putMarker(w.bytes, 0xC4, size_t(h.count) + 2 + 1 + 16);
            w.bytes.push_back(uint8_t(t + (ac ? 0x10 : 0)));
            w.bytes.insert(w.bytes.end(), h.bits + 1, h.bits + 17);
            w.bytes.insert(w.bytes.end(), h.values, h.values + h.count);
        }
    }
    putMarker(w.bytes, 0xDA, size_t(2 * scan.components + 2 + 1 + 3));
    w.bytes.push_back(uint8_t(scan.components));
    for (int ci = 0; ci < scan.components; ++ci) {
        const ProgressiveComponent& c = *w.shape.comps[size_t(ci)];
        const int td = dcTables ? c.dcTable : 0, ta = acTables ? c.acTable : 0;
        w.bytes.push_back(uint8_t(c.id));
        w.bytes.push_back(uint8_t((td << 4) + ta));
    }
    w.bytes.push_back(uint8_t(scan.ss));
    w.bytes.push_back(uint8_t(scan.se));
    w.bytes.push_back(uint8_t((scan.ah << 4) + scan.al));
}

// Room for the first pass to note every block of every band in.
void giveMasks(ScanWork& w, ScanArena& arena) {
    if (w.dc) return;
    const size_t each = w.refine ? sizeof(RefineAc) : sizeof(uint64_t);
    w.masks = arena.take(w.shape.units * each);
    for (Band& b : w.bands) {
        uint8_t* at = w.masks.get() + b.from * each;
        if (w.refine) b.refineAc = reinterpret_cast<RefineAc*>(at);
        else b.firstAc = reinterpret_cast<uint64_t*>(at);
    }
}

// The extra bits after a symbol: a DC difference's size, an AC value's size,
// an EOB run's length bits (none for ZRL).
int extraBitsOf(bool dc, int symbol) {
    if (dc) return symbol;
    const int size = symbol & 15, run = symbol >> 4;
    return size ? size : run < 15 ? run : 0;
}

// The bands' bits, known from the first pass's counts and the tables, in
// one block: a scan's bits take no more room than they need.
void lendBodies(ScanWork& w, ScanArena& arena) {
    size_t blocksPerUnit = 0;
    for (int ci = 0; ci < w.shape.scan->components; ++ci)
        blocksPerUnit += w.shape.interleaved ? size_t(w.shape.comps[size_t(ci)]->hSamp * w.shape.comps[size_t(ci)]->vSamp) : 1;
    std::vector<size_t> room(w.bands.size());
    size_t total = 0;
    for (size_t i = 0; i < w.bands.size(); ++i) {
        const Band& b = w.bands[i];
        size_t bits = b.rawBits;
        if (w.dc && w.refine) bits = (b.to - b.from) * blocksPerUnit;
        for (size_t t = 0; t < 4; ++t)
            for (int symbol = 0; symbol < 256; ++symbol)
                if (const long n = b.counts[t][size_t(symbol)])
                    bits += size_t(n) * size_t(w.tables[t].size[symbol] + extraBitsOf(w.dc, symbol));
        // A BitString writes four bytes at a time.
        room[i] = (bits / 8 + 16 + 63) & ~size_t(63);
        total += room[i];
    }
    w.bodies = arena.take(total);
    uint8_t* at = w.bodies.get();
    for (size_t i = 0; i < w.bands.size(); ++i) {
        w.bands[i].body.bytes.lend(at, room[i]);
        at += room[i];
    }
}

// Second pass over a band: its own bits, with the scan's tables.
TAVORN_WIDE_VECTORS void writeBand(const ScanWork& w, Band& band) {
    const ScanShape& s = w.shape;
    Emitter<BitString> emitter{&w.tables, &band.body};
    if (w.dc) {
        if (w.refine)
            codeDcRefine(s, band.from, band.to, emitter);
        else
            codeDcFirst(s, band.from, band.to, emitter);
    } else if (band.hasBody) {
        const int ss = s.scan->ss, sl = s.sl, al = s.scan->al, table = s.comps[0]->acTable;
        const size_t first = band.from + band.leading;
        EobRun run;
        if (w.refine) {
            for (size_t u = first; u < band.to; ++u) codeRefineBlock(band.refineAc[u - first], sl, table, emitter, run);
        } else {
            for (size_t u = first; u < band.to; ++u)
                codeAcFirstBlock(band.firstAc[u - first], blockOf(s, u), ss, sl, al, table, emitter, run);
        }
    }
    band.body.finish();
}

// The scan's header and data onto the end of the file.
void stitchScan(ScanWork& w, Bytes& file, const ByteSink* drain) {
    file.insert(file.end(), w.bytes.begin(), w.bytes.end());
    FileBytes data(file, drain);
    if (!drain) { // the whole scan's room at once
        size_t total = 16;
        for (const Band& b : w.bands) total += b.body.bytes.size + b.body.bytes.size / 64 + 64;
        data.room(total);
    }
    StuffedWriter<FileBytes> out{data};
    Emitter<StuffedWriter<FileBytes>> emitter{&w.tables, &out};
    const int table = w.shape.comps[0]->acTable;
    for (Band& band : w.bands) {
        for (EobRun& run : band.before) flushRun(emitter, table, run);
        out.append(band.body);
        band.body = {};
    }

    for (EobRun& run : w.after) flushRun(emitter, table, run);
    out.flush();
}

} // namespace

struct ProgressiveWorkspace::Slots {
    std::array<ScanWork, 3> slot;
    ScanArena arena;
};

ProgressiveWorkspace::ProgressiveWorkspace() : scanSlots(std::make_unique<Slots>()) {
    for (ScanWork& w : scanSlots->slot) w.keepRoom = true;
}
ProgressiveWorkspace::~ProgressiveWorkspace() = default;

void writeProgressiveScans(const std::vector<ProgressiveComponent>& components, const std::vector<ProgressiveScan>& scans,
                           int mcusWide, int mcusHigh, Bytes& out, ProgressiveWorkspace* workspace,
                           const ByteSink* drain) {
    const unsigned threads = hardwareThreads();
    const size_t n = scans.size();
    ProgressiveWorkspace::Slots own;
    std::array<ScanWork, 3>& slots = workspace ? workspace->scanSlots->slot : own.slot;
    ScanArena& arena = workspace ? workspace->scanSlots->arena : own.arena;
    // A file that failed part way left its pieces placed.
    for (ScanWork& w : slots) w.release(arena);
    // Two scans' masks and two scans' bits: 128 bytes a block is far more
    // than any photo's busiest moment, and only what is used is touched.
    size_t blocks = 0;
    for (const ProgressiveComponent& c : components) blocks += size_t(c.blocksWide) * size_t(c.blocksHigh);
    arena.reserve(blocks * arenaBytesPerBlock.load());
    const auto prepare = [&](size_t i) {
        ScanWork& w = slots[i % 3];
        w.after.clear();
        w.tables = {};
        w.bytes.clear();
        w.shape = ScanShape();
        const ProgressiveScan& scan = scans[i];
        ScanShape& s = w.shape;
        s.scan = &scan;
        for (int ci = 0; ci < scan.components; ++ci) s.comps[size_t(ci)] = &components[size_t(scan.component[size_t(ci)])];
        s.interleaved = scan.components > 1;
        s.unitsWide = s.interleaved ? size_t(mcusWide) : size_t(s.comps[0]->blocksWide);
        s.units = s.interleaved ? s.unitsWide * size_t(mcusHigh) : s.unitsWide * size_t(s.comps[0]->blocksHigh);
        s.sl = scan.se - scan.ss + 1;
        w.dc = scan.ss == 0;
        w.refine = scan.ah != 0;
        const size_t bands = bandCount(s.units);
        w.bands.resize(bands);
        for (size_t b = 0; b < bands; ++b) w.bands[b].reset(s.units * b / bands, s.units * (b + 1) / bands);
        giveMasks(w, arena);
    };
    const auto tables = [&](size_t i) {
        ScanWork& w = slots[i % 3];
        if (!w.dc) joinRuns(w);
        buildTablesAndHeader(w);
        lendBodies(w, arena);
    };
    const auto stitch = [&](size_t i) {
        ScanWork& w = slots[i % 3];
        stitchScan(w, out, drain);
    };
    // Scan k's bands are written while scan k+1's are counted and scan k-1
    // is stitched onto the file, so at most two scans' masks and two scans'
    // bits are held at once, and both cores stay busy across the scans.
    if (n == 0) return;
    prepare(0);
    parallelFor(slots[0].bands.size(), threads, [&](size_t b) { countBand(slots[0], slots[0].bands[b]); });
    tables(0);
    for (size_t k = 0; k < n; ++k) {
        if (k + 1 < n) prepare(k + 1);
        ScanWork& writing = slots[k % 3];
        ScanWork* counting = k + 1 < n ? &slots[(k + 1) % 3] : nullptr;
        const size_t stitches = k > 0 ? 1 : 0, writes = writing.bands.size();
        const size_t counts = counting ? counting->bands.size() : 0;
        parallelFor(stitches + writes + counts, threads, [&](size_t j) {
            if (j < stitches) return stitch(k - 1);
            j -= stitches;
            if (j < writes) return writeBand(writing, writing.bands[j]);
            countBand(*counting, counting->bands[j - writes]);
        });
        // Pieces go back between the parallel parts: one thread at a time
        // places and removes them.
        arena.give(std::move(writing.masks));
        if (k > 0) slots[(k - 1) % 3].release(arena);
        if (counting) tables(k + 1);
    }
    stitch(n - 1);
    slots[(n - 1) % 3].release(arena);
}

namespace progressive_testing {
void setBandUnits(size_t units) { bandUnitsOverride = units; }
void setArenaBytesPerBlock(size_t bytes) { arenaBytesPerBlock = bytes; }
} // namespace progressive_testing

} // namespace tavorn
