#pragma once
// Which format gives the smallest file that looks the same: for JPEG, WebP
// and AVIF, the lowest quality whose file's SSIM against the original (the
// workbench's score) is at least a target. A reduced copy of the picture
// steers the search; the answer is settled with exact encodes of the whole
// picture, so the SSIM given is the SSIM of the file given.

#include "picture/codecs.h"

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tavorn {

inline constexpr const char* kTooSmallToCompareText = "A imagem é pequena demais para comparar (mínimo 11 x 11)";

enum class RaceFormat { Jpeg, Webp, Avif };

// "jpeg", "webp", "avif" (the command line's names and the table's rows).
const char* raceFormatName(RaceFormat f);
// ".jpg", ".webp", ".avif"
const char* raceFormatExtension(RaceFormat f);
std::optional<RaceFormat> parseRaceFormat(const std::string& name);
// The lowest quality searched: JPEG's 0 is its 1.
int raceLowestQuality(RaceFormat f);

// A file already made and measured with the race's settings (the workbench's
// JPEG): the race takes its score instead of encoding it again.
struct RaceKnownFile {
    RaceFormat format = RaceFormat::Jpeg;
    int quality = 0;
    Bytes file;
    double ssim = 0;
};

struct RaceOptions {
    double ssim = 0.95;                      // the target S
    std::vector<RaceFormat> formats = {RaceFormat::Jpeg, RaceFormat::Webp, RaceFormat::Avif};
    bool jpegProgressive = true;
    int avifSpeed = 9;                       // the written AVIF's speed too
    int64_t samplePixels = 512 * 1024;       // the reduced copy's size; 0: no reduced copy
    unsigned threads = 0;                    // formats run side by side; 0: one per hardware thread
    std::vector<RaceKnownFile> known;        // exactly what encodeForRace gives at their quality
};

struct RaceEntry {
    RaceFormat format = RaceFormat::Jpeg;
    bool reached = false;            // false: not even the highest quality reaches S
    std::string error;               // the encoder refused the picture (its message); nothing else is set
    int quality = 0;                 // the winner (or the highest quality, when not reached)
    Bytes file;                      // the winner's file, exactly as measured
    double ssim = 0;                 // the file's SSIM against the original
    std::optional<double> lowerSsim; // SSIM of quality - 1 (below S); none at the lowest quality
    double milliseconds = 0;         // this format's own wall time
    int fullEncodes = 0;             // exact encodes of the whole picture it took
    int sampleEncodes = 0;           // encodes of the reduced copy
};

struct RaceProgress {
    double fraction = 0; // 0..1, an estimate from the encodes done
    RaceFormat format = RaceFormat::Jpeg;
};

struct RaceResult {
    bool cancelled = false;
    std::vector<RaceEntry> entries; // in the order of options.formats
};

// The file of `format` at `quality` with the race's settings.
Bytes encodeForRace(const Bitmap& source, RaceFormat format, int quality, const RaceOptions& options);
// Pixels of a file the race wrote.
Bitmap decodeRaceFile(RaceFormat format, ByteView file);

// Runs the race. `cancel` is looked at between encodes (and inside the SSIM);
// once set the race stops early and says so. `progress` is called from worker
// threads, one call at a time. Throws PictureError (a picture an encoder
// refuses, no memory) and for a picture under 11 x 11 (no SSIM).
RaceResult raceFormats(const Bitmap& source, const RaceOptions& options, const std::atomic<bool>* cancel = nullptr,
                       const std::function<void(const RaceProgress&)>& progress = {});

// The workbench's default target: the SSIM of its JPEG at quality 80,
// progressive; the file comes along for the race to start from.
RaceKnownFile workbenchJpegAtEighty(const Bitmap& source);
double defaultRaceSsim(const Bitmap& source);

// The row with the smallest file among those that reached S; -1 when none did.
int smallestRaceEntry(const std::vector<RaceEntry>& entries);

} // namespace tavorn
