#include "workbench/format_race.h"

#include "picture/parallel_for.h"
#include "workbench/ssim.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace tavorn {

const char* raceFormatName(RaceFormat f) {
    switch (f) {
    case RaceFormat::Jpeg: return "jpeg";
    case RaceFormat::Webp: return "webp";
    case RaceFormat::Avif: return "avif";
    }
    return "";
}

const char* raceFormatExtension(RaceFormat f) {
    switch (f) {
    case RaceFormat::Jpeg: return ".jpg";
    case RaceFormat::Webp: return ".webp";
    case RaceFormat::Avif: return ".avif";
    }
    return "";
}

std::optional<RaceFormat> parseRaceFormat(const std::string& name) {
    for (RaceFormat f : {RaceFormat::Jpeg, RaceFormat::Webp, RaceFormat::Avif})
        if (name == raceFormatName(f)) return f;
    return std::nullopt;
}

int raceLowestQuality(RaceFormat f) { return f == RaceFormat::Jpeg ? 1 : 0; }

Bytes encodeForRace(const Bitmap& source, RaceFormat format, int quality, const RaceOptions& options) {
    switch (format) {
    case RaceFormat::Jpeg: return encodeJpeg(source, JpegOptions{quality, options.jpegProgressive, false});
    case RaceFormat::Webp: return encodeWebp(source, WebpOptions{quality, false});
    case RaceFormat::Avif: return encodeAvif(source, AvifOptions{quality, options.avifSpeed});
    }
    return {};
}

Bitmap decodeRaceFile(RaceFormat format, ByteView file) {
    switch (format) {
    case RaceFormat::Jpeg: return decodeJpeg(file);
    case RaceFormat::Webp: return decodeWebp(file).bitmap;
    case RaceFormat::Avif: return decodeAvif(file).bitmap;
    }
    return {};
}

RaceKnownFile workbenchJpegAtEighty(const Bitmap& source) {
    RaceKnownFile k{RaceFormat::Jpeg, 80, encodeJpeg(source, JpegOptions{80, true, false}), 0};
    const auto s = ssimLuma(source, decodeJpeg(ByteView(k.file.data(), k.file.size())));
    if (!s) throw PictureError(kTooSmallToCompareText);
    k.ssim = *s;
    return k;
}

double defaultRaceSsim(const Bitmap& source) { return workbenchJpegAtEighty(source).ssim; }

int smallestRaceEntry(const std::vector<RaceEntry>& entries) {
    int best = -1;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].reached && (best < 0 || entries[i].file.size() < entries[size_t(best)].file.size()))
            best = int(i);
    return best;
}

namespace {

struct Cancelled {};

// Tiles of the whole picture at full resolution, spread over it and set side
// by side: the encoders see the picture's own detail at its own scale, which
// a downscaled copy would smooth away. 128 pixels keeps the seams a small
// part of each tile and is a whole number of every format's blocks.
constexpr int kTile = 128;

std::optional<Bitmap> reducedCopy(const Bitmap& rgb, int64_t budget) {
    if (budget <= 0) return std::nullopt;
    const int cols = rgb.width() / kTile, rows = rgb.height() / kTile;
    const int64_t tiles = int64_t(cols) * rows;
    int64_t want = std::max<int64_t>(4, budget / (kTile * kTile));
    // Not worth it unless the copy is well under the whole.
    if (tiles < 2 * want || int64_t(rgb.width()) * rgb.height() < 3 * budget) return std::nullopt;
    const int across = int(std::ceil(std::sqrt(double(want) * 16 / 9)));
    const int down = int((want + across - 1) / across);
    want = int64_t(across) * down;
    Bitmap out(across * kTile, down * kTile, 24);
    const double golden = 0.6180339887498949;
    for (int64_t k = 0; k < want; ++k) {
        // Rows in order, columns by the golden ratio: no two tiles line up.
        const int ty = int(std::min<int64_t>(rows - 1, (2 * k + 1) * rows / (2 * want)));
        const int tx = int(std::fmod(double(k) * golden, 1.0) * cols);
        const int ox = int(k % across) * kTile, oy = int(k / across) * kTile;
        for (int r = 0; r < kTile; ++r)
            std::memcpy(out.row(oy + r) + size_t(ox) * 3, rgb.row(ty * kTile + r) + size_t(tx) * kTile * 3,
                        size_t(kTile) * 3);
    }
    return out;
}

// The shared, read-only side of a race.
struct Reference {
    const Bitmap& source;
    std::vector<uint8_t> luma;
    std::optional<Bitmap> sample;
    std::vector<uint8_t> sampleLuma;
    const RaceOptions& options;
    const std::atomic<bool>* cancel;
    bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
};

// Progress of all formats, reported one call at a time.
class ProgressBoard {
public:
    ProgressBoard(size_t formats, const std::function<void(const RaceProgress&)>& report)
        : shares_(formats, 0.0), report_(report) {}
    void set(size_t index, RaceFormat f, double share) {
        if (!report_) return;
        std::lock_guard lock(mutex_);
        shares_[index] = std::clamp(share, 0.0, 1.0);
        double sum = 0;
        for (double s : shares_) sum += s;
        report_(RaceProgress{sum / double(shares_.size()), f});
    }

private:
    std::mutex mutex_;
    std::vector<double> shares_;
    const std::function<void(const RaceProgress&)>& report_;
};

// Where the searches start: each format's answer for an everyday photo at the
// workbench's default target.
constexpr int kTypicalQuality[] = {80, 75, 60};

// The lowest quality in [lo, hi] whose score reaches target (hi when none
// does), scores taken as rising with the quality. SSIM climbs smoothly, so
// the probes aim where the line between the two nearest scores crosses the
// target, and halve the gap when one side keeps moving: four or five probes
// where halving alone takes seven.
int lowestReaching(const std::function<double(int)>& score, int lo, int hi, int start, double target, int firstStep) {
    int a = lo - 1, b = hi + 1; // score(a) < target, score(b) >= target, once probed
    double fa = 0, fb = 0;
    int probe = std::clamp(start, lo, hi), lastSide = 0, sameSide = 0;
    for (;;) {
        const double v = score(probe);
        const int side = v >= target ? 1 : -1;
        if (side > 0) b = probe, fb = v;
        else a = probe, fa = v;
        sameSide = side == lastSide ? sameSide + 1 : 0;
        lastSide = side;
        if (b - a <= 1) break;
        if (a >= lo && b <= hi) {
            if (sameSide >= 2 || fb <= fa) {
                probe = (a + b) / 2;
            } else {
                const double t = (target - fa) / (fb - fa);
                probe = a + int(std::ceil(t * double(b - a)));
            }
        } else if (b <= hi) {
            probe = b - (firstStep << sameSide); // nothing below S yet: further down each time
        } else {
            probe = a + (firstStep << sameSide);
        }
        probe = std::clamp(probe, std::max(lo, a + 1), std::min(hi, b - 1));
    }
    return std::min(b, hi);
}

class FormatSearch {
public:
    FormatSearch(const Reference& ref, RaceFormat format, ProgressBoard& board, size_t index)
        : ref_(ref), format_(format), board_(board), index_(index) {
        for (const RaceKnownFile& k : ref.options.known)
            if (k.format == format && k.quality >= raceLowestQuality(format) && k.quality <= 100 && !k.file.empty()) {
                full_[k.quality] = k.ssim;
                files_[k.quality] = k.file;
            }
    }

    RaceEntry run() {
        const auto start = std::chrono::steady_clock::now();
        RaceEntry e;
        e.format = format_;
        const int lo = raceLowestQuality(format_), hi = 100;
        const double target = ref_.options.ssim;
        // Steer: the lowest quality whose reduced copy reaches S (a small
        // picture is its own reduced copy, and its answer is then exact).
        auto score = [this](int q) { return ref_.sample ? sampled(q) : full(q); };
        int guess = lowestReaching(score, lo, hi, kTypicalQuality[int(format_)], target, 4);
        int a, b;
        if (ref_.sample) {
            // The reduced copy's scores sit a little off the whole picture's:
            // one exact encode measures by how much, and the guess moves by it.
            // A score already known near the guess serves as well as one made.
            int anchor = guess;
            if (!full_.count(guess))
                for (const auto& [q, known] : full_)
                    if (std::abs(q - guess) <= 3 && (anchor == guess || std::abs(q - guess) < std::abs(anchor - guess)))
                        anchor = q;
            const double offset = full(anchor) - sampled(anchor);
            guess = lowestReaching([&](int q) { return sampled(q) + offset; }, lo, hi, guess, target, 1);
        }
        // Settle with the whole picture: the guess and the one below side by
        // side, then whatever the exact scores known so far still leave open.
        exact({guess, guess - 1});
        int downStep = 1, upStep = 1;
        for (;;) {
            // b: the lowest quality known to reach S; a: the highest known below it.
            b = hi + 1;
            for (const auto& [q, score] : full_)
                if (score >= target) {
                    b = q;
                    break;
                }
            a = lo - 1;
            for (const auto& [q, score] : full_)
                if (q < b) a = q;
            if (b > hi) {
                if (a == hi) {
                    e.reached = false;
                    e.quality = hi;
                    e.ssim = full(hi);
                    e.file = std::move(files_[hi]);
                    return finish(e, start);
                }
                exact({std::min(hi, a + upStep)}); // up, in growing steps
                upStep *= 2;
                continue;
            }
            if (b - a == 1 || b == lo) break;
            if (a < lo || !full_.count(a)) {
                exact({std::max(lo, b - downStep)}); // down, in growing steps
                downStep *= 2;
                continue;
            }
            exact({(a + b) / 2});
        }
        e.reached = true;
        e.quality = b;
        e.ssim = full(b);
        if (a >= lo) e.lowerSsim = full(a);
        e.file = std::move(files_[b]);
        return finish(e, start);
    }

private:
    RaceEntry finish(RaceEntry& e, std::chrono::steady_clock::time_point start) {
        e.fullEncodes = fullEncodes_;
        e.sampleEncodes = sampleEncodes_;
        e.milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        board_.set(index_, format_, 1);
        return std::move(e);
    }

    void checkCancel() const {
        if (ref_.cancelled()) throw Cancelled{};
    }

    double measure(const Bitmap& picture, const std::vector<uint8_t>& luma, int quality, Bytes* keep) {
        checkCancel();
        Bytes file = encodeForRace(picture, format_, quality, ref_.options);
        checkCancel();
        const Bitmap back = decodeRaceFile(format_, ByteView(file.data(), file.size()));
        const std::vector<uint8_t> backLuma = lumaPlane(back);
        const auto s = ssimOfPlanes(luma.data(), backLuma.data(), picture.width(), picture.height(),
                                    [this] { return ref_.cancelled(); });
        if (!s) {
            checkCancel();
            throw PictureError(kTooSmallToCompareText);
        }
        if (keep) *keep = std::move(file);
        return *s;
    }

    double sampled(int q) {
        if (auto it = sampled_.find(q); it != sampled_.end()) return it->second;
        const double s = measure(*ref_.sample, ref_.sampleLuma, q, nullptr);
        ++sampleEncodes_;
        sampled_[q] = s;
        report();
        return s;
    }

    // Exact encodes of the whole picture at these qualities, side by side.
    void exact(std::vector<int> qualities) {
        const int lo = raceLowestQuality(format_);
        std::vector<int> todo;
        for (int q : qualities)
            if (q >= lo && q <= 100 && !full_.count(q) && std::find(todo.begin(), todo.end(), q) == todo.end())
                todo.push_back(q);
        std::vector<double> ssims(todo.size());
        std::vector<Bytes> files(todo.size());
        parallelFor(todo.size(), unsigned(todo.size()),
                    [&](size_t i) { ssims[i] = measure(ref_.source, ref_.luma, todo[i], &files[i]); });
        for (size_t i = 0; i < todo.size(); ++i) {
            full_[todo[i]] = ssims[i];
            files_[todo[i]] = std::move(files[i]);
            ++fullEncodes_;
        }
        report();
    }

    double full(int q) {
        exact({q});
        return full_.at(q);
    }

    // A share of the work: about seven encodes of the reduced copy and two
    // exact ones, each exact one worth eight of the others.
    void report() {
        const double done = sampleEncodes_ + 8.0 * fullEncodes_;
        const double expected = (ref_.sample ? 7.0 : 0.0) + 16.0;
        board_.set(index_, format_, std::min(0.95, done / std::max(expected, done + 1)));
    }

    const Reference& ref_;
    RaceFormat format_;
    ProgressBoard& board_;
    size_t index_;
    std::map<int, double> sampled_, full_;
    std::map<int, Bytes> files_;
    int fullEncodes_ = 0, sampleEncodes_ = 0;
};

} // namespace

RaceResult raceFormats(const Bitmap& sourceAny, const RaceOptions& options, const std::atomic<bool>* cancel,
                       const std::function<void(const RaceProgress&)>& progress) {
    if (sourceAny.width() < 11 || sourceAny.height() < 11)
        throw PictureError(kTooSmallToCompareText);
    const Bitmap converted = sourceAny.bpp() == 24 ? Bitmap() : sourceAny.toRgb24();
    const Bitmap& source = sourceAny.bpp() == 24 ? sourceAny : converted;
    Reference ref{source, lumaPlane(source), reducedCopy(source, options.samplePixels), {}, options, cancel};
    if (ref.sample) ref.sampleLuma = lumaPlane(*ref.sample);

    RaceResult result;
    result.entries.resize(options.formats.size());
    ProgressBoard board(options.formats.size(), progress);
    std::atomic<bool> stopped{false};
    const unsigned threads = options.threads ? options.threads : hardwareThreads();
    // The slowest encoders start first, so the quick JPEG fills in beside them.
    std::vector<size_t> order(options.formats.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return options.formats[x] != RaceFormat::Jpeg && options.formats[y] == RaceFormat::Jpeg; });
    parallelFor(order.size(), threads, [&](size_t k) {
        const size_t i = order[k];
        try {
            result.entries[i] = FormatSearch(ref, options.formats[i], board, i).run();
        } catch (const Cancelled&) {
            stopped = true;
        } catch (const PictureMemoryError&) {
            throw;
        } catch (const PictureError& e) {
            result.entries[i].format = options.formats[i];
            result.entries[i].error = e.what();
        }
    });
    result.cancelled = stopped.load() || (cancel && cancel->load());
    return result;
}

} // namespace tavorn
