#pragma once
// One zlib stream compressed on every core, the way pigz does: the input is cut
// into fixed-size segments, each deflated raw on its own thread with the 32 KiB
// before it as its dictionary and ended on a byte boundary with a sync flush
// (the last one with the final block), so the pieces laid end to end are one
// deflate stream. The zlib header and the adler32 (combined from the
// segments') go around it. The compressed size stays within a small fraction of
// a percent of one stream.

#include "picture/codecs.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tavorn::deflate {

// The segment size is fixed, not derived from the machine, so the same input
// gives the same bytes everywhere; 1 MiB keeps the threads evenly loaded to the
// end and costs about 0.003% in size on a photo.
inline constexpr size_t kSegmentBytes = size_t(1) << 20;

struct Tuning {
    size_t segmentBytes = kSegmentBytes;
    unsigned threads = 0; // 0: one per hardware thread
};

// The input of a compression, made piece by piece where a segment needs it so
// the whole of it need never sit in memory.
class Source {
public:
    struct State {
        virtual ~State() = default;
    };
    virtual ~Source() = default;
    // Scratch of one thread.
    virtual std::unique_ptr<State> makeState() const = 0;
    // Bytes [from, to) of the input, valid until the next call with this state.
    virtual const uint8_t* bytes(size_t from, size_t to, State& state) const = 0;
};

// A compressed segment: raw bytes without the zero fill of a vector, since its
// buffer is sized for the worst case and mostly never touched.
struct Segment {
    std::unique_ptr<uint8_t[]> out;
    size_t outSize = 0; // of the buffer
    size_t outLen = 0;  // used
    unsigned long adler = 1;
    size_t inLen = 0;
};

// A zlib stream in its pieces: header, the segments' deflate data, adler32.
struct Pieces {
    uint8_t header[2] = {};
    std::vector<Segment> segments;
    uint8_t trailer[4] = {};
    size_t size() const;
    // Calls put(data, length) for every piece in order.
    template <class Put>
    void each(Put&& put) const {
        put(header, sizeof header);
        for (const Segment& s : segments) put(s.out.get(), s.outLen);
        put(trailer, sizeof trailer);
    }
};

// The zlib stream of the `total` bytes of source at `level` (0..9). Throws
// std::bad_alloc when memory runs out.
Pieces compress(const Source& source, size_t total, int level, const Tuning& tuning);

// A complete zlib stream (header, deflate data, adler32) of `data` at `level`.
Bytes zlibCompress(ByteView data, int level, const Tuning& tuning = {});

} // namespace tavorn::deflate
