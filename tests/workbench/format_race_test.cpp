// The format race: each winner's file reaches the SSIM asked for and the
// quality below it does not, measured here again from the files themselves.
#include "workbench/format_race.h"
#include "workbench/ssim.h"

#include "picture/picture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>

namespace tavorn::test {
namespace {

// A photo-like picture of our own: smooth light, hard edges and fine grain.
Bitmap grainyPhoto(int w, int h) {
    Bitmap smooth = gradientBitmap(w, h);
    const Bitmap grain = randomBitmap(w, h, 7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x) {
            const int v = smooth.row(y)[x] + (grain.row(y)[x] - 128) / 6;
            smooth.row(y)[x] = uint8_t(std::clamp(v, 0, 255));
        }
    return smooth;
}

struct Fixture {
    const char* name;
    Bitmap picture;
};

std::vector<Fixture> fixtures() {
    std::vector<Fixture> out;
    out.push_back({"grainy", grainyPhoto(360, 260)});
    for (const char* file : {"astronaut.png", "chelsea.png"}) {
        const std::string path = skimageSample(file);
        if (const std::string why = missingPhoto(path); !why.empty())
            ADD_FAILURE() << why;
        else
            out.push_back({file, Picture::load(path).bitmap().toRgb24()});
    }
    return out;
}

double ssimOf(const Bitmap& original, RaceFormat f, const Bytes& file) {
    const auto s = ssimLuma(original, decodeRaceFile(f, ByteView(file.data(), file.size())));
    EXPECT_TRUE(s);
    return s.value_or(-1);
}

// The promise, checked from scratch for every entry.
void expectPromise(const Bitmap& picture, const RaceOptions& options, const RaceResult& result, const std::string& what) {
    ASSERT_FALSE(result.cancelled) << what;
    ASSERT_EQ(result.entries.size(), options.formats.size()) << what;
    for (size_t i = 0; i < result.entries.size(); ++i) {
        const RaceEntry& e = result.entries[i];
        const std::string where = what + " " + raceFormatName(e.format);
        ASSERT_EQ(e.format, options.formats[i]) << where;
        ASSERT_TRUE(e.error.empty()) << where << ": " << e.error;
        ASSERT_TRUE(e.reached) << where;
        // The file given is the file measured, and the one its quality makes.
        const double own = ssimOf(picture, e.format, e.file);
        EXPECT_DOUBLE_EQ(own, e.ssim) << where;
        EXPECT_GE(own, options.ssim) << where << " q " << e.quality;
        EXPECT_EQ(encodeForRace(picture, e.format, e.quality, options), e.file) << where;
        if (e.quality > raceLowestQuality(e.format)) {
            const double below = ssimOf(picture, e.format, encodeForRace(picture, e.format, e.quality - 1, options));
            EXPECT_LT(below, options.ssim) << where << " q " << e.quality - 1;
            ASSERT_TRUE(e.lowerSsim) << where;
            EXPECT_DOUBLE_EQ(*e.lowerSsim, below) << where;
        } else {
            EXPECT_FALSE(e.lowerSsim) << where;
        }
    }
}

TEST(FormatRace, EachWinnerReachesTheTargetAndTheQualityBelowDoesNot) {
    for (const Fixture& f : fixtures()) {
        // With a reduced copy steering (tiles of the picture), and without one.
        for (int64_t sample : {int64_t(16 * 1024), int64_t(0)}) {
            for (double target : {0.90, 0.97}) {
                RaceOptions options;
                options.ssim = target;
                options.samplePixels = sample;
                options.avifSpeed = 10;
                const RaceResult r = raceFormats(f.picture, options);
                // A picture of sixteen tiles or more is steered by its reduced copy.
                if (sample && f.picture.width() >= 512 && f.picture.height() >= 512)
                    for (const RaceEntry& e : r.entries) EXPECT_GT(e.sampleEncodes, 0) << f.name;
                expectPromise(f.picture, options, r,
                              std::string(f.name) + " S " + std::to_string(target) + " amostra " + std::to_string(sample));
            }
        }
    }
}

TEST(FormatRace, DefaultTargetIsTheWorkbenchJpegAtEighty) {
    const Bitmap picture = grainyPhoto(200, 150);
    const Bytes jpeg = encodeJpeg(picture, JpegOptions{80, true, false});
    const double expected = *ssimLuma(picture, decodeJpeg(ByteView(jpeg.data(), jpeg.size())));
    EXPECT_DOUBLE_EQ(defaultRaceSsim(picture), expected);
    // At that target the JPEG's own answer is quality 80 or below.
    RaceOptions options;
    options.ssim = expected;
    options.formats = {RaceFormat::Jpeg};
    const RaceResult r = raceFormats(picture, options);
    expectPromise(picture, options, r, "padrão");
    EXPECT_LE(r.entries[0].quality, 80);

    // With the workbench's file handed in, the answer is the same file.
    options.known = {workbenchJpegAtEighty(picture)};
    EXPECT_EQ(options.known[0].file, jpeg);
    EXPECT_DOUBLE_EQ(options.known[0].ssim, expected);
    const RaceResult seeded = raceFormats(picture, options);
    expectPromise(picture, options, seeded, "com o JPEG do workbench");
    EXPECT_EQ(seeded.entries[0].quality, r.entries[0].quality);
    EXPECT_EQ(seeded.entries[0].file, r.entries[0].file);
}

TEST(FormatRace, TargetNoQualityReachesIsSaidSo) {
    const Bitmap picture = grainyPhoto(120, 90);
    RaceOptions options;
    options.ssim = 1.5; // more than identical
    options.formats = {RaceFormat::Webp};
    const RaceResult r = raceFormats(picture, options);
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_FALSE(r.entries[0].reached);
    EXPECT_EQ(r.entries[0].quality, 100);
    EXPECT_EQ(smallestRaceEntry(r.entries), -1);
}

TEST(FormatRace, TooSmallPictureIsRefused) {
    EXPECT_THROW(raceFormats(gradientBitmap(10, 40), RaceOptions{}), PictureError);
}

TEST(FormatRace, ProgressClimbsToTheEnd) {
    const Bitmap picture = grainyPhoto(300, 200);
    std::mutex m;
    std::vector<double> seen;
    RaceOptions options;
    options.samplePixels = 8 * 1024;
    raceFormats(picture, options, nullptr, [&](const RaceProgress& p) {
        std::lock_guard lock(m);
        seen.push_back(p.fraction);
    });
    ASSERT_FALSE(seen.empty());
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
}

TEST(FormatRace, CancelStopsAtTheNextEncode) {
    const Bitmap picture = grainyPhoto(400, 300);
    // Before it starts: nothing is encoded at all.
    std::atomic<bool> cancel{true};
    int reports = 0;
    RaceResult r = raceFormats(picture, RaceOptions{}, &cancel, [&](const RaceProgress&) { ++reports; });
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(reports, 0);
    for (const RaceEntry& e : r.entries) EXPECT_TRUE(e.file.empty());

    // On its first report: each format stops with at most the encode it was in.
    cancel = false;
    std::mutex m;
    int after = 0;
    RaceOptions options;
    options.samplePixels = 8 * 1024;
    r = raceFormats(picture, options, &cancel, [&](const RaceProgress&) {
        std::lock_guard lock(m);
        if (cancel) ++after;
        cancel = true;
    });
    EXPECT_TRUE(r.cancelled);
    EXPECT_LE(after, int(options.formats.size()));
    for (const RaceEntry& e : r.entries) EXPECT_FALSE(e.reached);
}

TEST(FormatRace, NamesAndTheSmallestRow) {
    for (RaceFormat f : {RaceFormat::Jpeg, RaceFormat::Webp, RaceFormat::Avif})
        EXPECT_EQ(parseRaceFormat(raceFormatName(f)), f);
    EXPECT_EQ(parseRaceFormat("JPEG"), std::nullopt);
    EXPECT_EQ(parseRaceFormat("png"), std::nullopt);
    EXPECT_STREQ(raceFormatExtension(RaceFormat::Avif), ".avif");

    std::vector<RaceEntry> rows(3);
    rows[0].reached = true, rows[0].file.resize(300);
    rows[1].reached = false, rows[1].file.resize(10); // missed the target: never the smallest
    rows[2].reached = true, rows[2].file.resize(200);
    EXPECT_EQ(smallestRaceEntry(rows), 2);
}

} // namespace
} // namespace tavorn::test
