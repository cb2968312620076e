// tavorn race: the printed table, the winners written and read back by the
// formats' own decoders, the promise on those files, and usage errors.
#include "support/test_support.h"
#include "picture/codecs.h"
#include "picture/file_write.h"
#include "picture/picture.h"
#include "workbench/format_race.h"
#include "workbench/ssim.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace tavorn;
namespace fs = std::filesystem;

namespace {

// A separator at the very end adds no empty piece, so "a\nb\n" gives two lines and empty text
// gives none. Empty pieces between two separators are kept, which keeps field positions right.
std::vector<std::string> splitOn(const std::string& text, char sep) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l, sep);) out.push_back(l);
    return out;
}

Bytes readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Smooth light, hard edges and grain, written as a PNG.
std::string writePhoto(const test::TempDir& dir, const std::string& name, int w, int h) {
    // The grain is scaled by integer division: a random byte of 0 gives -128 / 6 = -21 and 255
    // gives 127 / 6 = 21. The clamp stops light and dark pixels from wrapping round when that is
    // added.
    Bitmap b = test::gradientBitmap(w, h);
    const Bitmap grain = test::randomBitmap(w, h, 11);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 3; ++x)
            b.row(y)[x] = uint8_t(std::clamp(b.row(y)[x] + (grain.row(y)[x] - 128) / 6, 0, 255));
    const std::string path = dir.file(name);
    writeFile(path, encodePng(b, PngOptions{}));
    return path;
}

// The file as the format's own command-line decoder reads it.
std::optional<Bitmap> readIndependently(RaceFormat f, const std::string& path, const test::TempDir& dir) {
    // The first two decoders can write a PPM to standard output, which is read directly. The AVIF
    // one is given a PNG file to write, so its result takes a detour through ImageMagick; that
    // file is reused by each call. An empty result means that decoding failed.
    switch (f) {
    case RaceFormat::Jpeg: return test::readWith({"djpeg", "-pnm", path});
    case RaceFormat::Webp: return test::readWith({"dwebp", path, "-ppm", "-o", "-"});
    case RaceFormat::Avif: {
        const std::string png = dir.file("avifdec.png");
        if (test::runProgram({"avifdec", path, png}) != 0) return std::nullopt;
        return test::readWithImageMagick(png);
    }
    }
    return std::nullopt;
}

class CliRace : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so one missing decoder skips each test of
    // this fixture, including those that call no decoder.
    void SetUp() override {
        for (const char* tool : {"djpeg", "dwebp", "avifdec", "convert"})
            if (!test::haveProgram(tool)) GTEST_SKIP() << tool << " ausente";
    }
    test::TempDir dir;
};

} // namespace

TEST_F(CliRace, TableAndWinnersKeepThePromise) {
    const std::string in = writePhoto(dir, "foto.png", 320, 240);
    // The reference is loaded back from the PNG, not taken from the generated bitmap, so the
    // similarity is measured against the pixels in the file that the tool is given.
    const Bitmap original = Picture::load(in).bitmap().toRgb24();
    // Without --ssim, and with one in both decimal spellings.
    struct Case {
        std::vector<std::string> extra;
        double target;
        std::vector<std::string> formats;
    };
    const double byDefault = defaultRaceSsim(original);
    // Each row gives the extra arguments, the target they amount to and the lines expected. The
    // second asks for avif before jpeg, so the output must follow the order of the request and not
    // a fixed one.
    const Case cases[] = {
        {{}, byDefault, {"jpeg", "webp", "avif"}},
        {{"--ssim", "0,93", "--formats", "avif,jpeg"}, 0.93, {"avif", "jpeg"}},
        {{"--ssim", "0.985", "--formats", "webp"}, 0.985, {"webp"}},
    };
    for (const Case& c : cases) {
        // The target in the name gives each case its own folder, such as "saida 0.930000", so no
        // winner from an earlier case can be mistaken for this one's. The test does not create it:
        // the tool has to, and the space must survive in the argument.
        const std::string out = dir.file("saida " + std::to_string(c.target));
        std::vector<std::string> argv = {TAVORN_CLI_PATH, "race", in, "--out-dir", out};
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        std::string text, err;
        ASSERT_EQ(test::runProgram(argv, &text, &err), 0) << err;
        EXPECT_EQ(err, "");
        const auto lines = splitOn(text, '\n');
        ASSERT_EQ(lines.size(), c.formats.size()) << text;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            // The shape is checked before the fields are used, since the indexing and number
            // parsing below rely on it. The fields are format, quality, bytes, SSIM with three
            // decimals and a last whole number whose value is not checked.
            ASSERT_TRUE(std::regex_match(line, std::regex(R"([a-z]+\t[0-9]+\t[0-9]+\t[01]\.[0-9]{3}\t[0-9]+)"))) << line;
            const auto field = splitOn(line, '\t');
            EXPECT_EQ(field[0], c.formats[i]);
            const RaceFormat f = *parseRaceFormat(field[0]);
            const int quality = std::stoi(field[1]);
            const std::string file = out + "/foto" + raceFormatExtension(f);
            ASSERT_TRUE(fs::exists(file)) << file;
            EXPECT_EQ(std::to_string(fs::file_size(file)), field[2]);

            // The promise, on the written file: at least S, and the quality below falls short.
            const Bytes bytes = readBytes(file);
            // The similarity is measured again from the file on disk, not taken from the printed
            // line, and compared with the target before rounding. A value of 0.9296 would print as
            // 0.930 and still fail a target of 0.93.
            const double own = *ssimLuma(original, decodeRaceFile(f, ByteView(bytes.data(), bytes.size())));
            EXPECT_GE(own, c.target) << line;
            char shown[16];
            std::snprintf(shown, sizeof shown, "%.3f", own);
            EXPECT_EQ(field[3], shown);
            RaceOptions options;
            // At the lowest quality a format allows there is no step below to compare with, so
            // only the "at least" half of the promise applies.
            if (quality > raceLowestQuality(f)) {
                // Encoding again one step lower shows that the search did not stop too high:
                // quality 71 is right only if 70 misses the target. The options are left at their
                // defaults.
                const Bytes lower = encodeForRace(original, f, quality - 1, options);
                EXPECT_LT(*ssimLuma(original, decodeRaceFile(f, ByteView(lower.data(), lower.size()))), c.target)
                    << line;
            }
            // The format's own decoder reads the same picture.
            const auto back = readIndependently(f, file, dir);
            ASSERT_TRUE(back) << file;
            ASSERT_EQ(back->width(), original.width());
            ASSERT_EQ(back->height(), original.height());
            // Another decoder may round its pixels a little differently, so a margin of 0.002 is
            // allowed: for a target of 0.93, 0.928 is enough.
            EXPECT_GE(*ssimLuma(original, *back), c.target - 0.002) << file;
        }
        if (c.extra.empty()) EXPECT_LE(std::stoi(splitOn(lines[0], '\t')[1]), 80); // the JPEG at its own target
    }
}

TEST_F(CliRace, NothingWrittenWithoutAFolder) {
    const std::string in = writePhoto(dir, "a.png", 64, 48);
    std::string text, err;
    ASSERT_EQ(test::runProgram({TAVORN_CLI_PATH, "race", in, "--formats", "jpeg"}, &text, &err), 0) << err;
    EXPECT_EQ(splitOn(text, '\n').size(), 1u);
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir.file(""))) files.push_back(e.path().filename().string());
    // Comparing the whole listing, not just looking for a winner, also catches temporary files
    // left beside the picture.
    EXPECT_EQ(files, std::vector<std::string>{"a.png"});
}

TEST_F(CliRace, PictureRacedIntoItsOwnFolderIsKept) {
    // The input is a JPEG named a.jpg because that is just the name its JPEG winner would normally
    // take in the same folder.
    const std::string png = writePhoto(dir, "a.png", 64, 48), in = dir.file("a.jpg");
    writeFile(in, encodeJpeg(Picture::load(png).bitmap(), JpegOptions{95, false, false}));
    const Bytes before = readBytes(in);
    std::string text, err;
    ASSERT_EQ(test::runProgram({TAVORN_CLI_PATH, "race", in, "--formats", "jpeg", "--out-dir", dir.file("")}, &text, &err), 0)
        << err;
    EXPECT_EQ(readBytes(in), before);
    // The winner has to step aside to a name with "-menor", and the printed byte count must be
    // that of this new file, not of the picture that was kept.
    const Bytes winner = readBytes(dir.file("a-menor.jpg"));
    EXPECT_EQ(std::to_string(winner.size()), splitOn(splitOn(text, '\n')[0], '\t')[2]);
}

TEST_F(CliRace, TargetNoQualityReachesIsSaidOnItsLine) {
    const std::string in = writePhoto(dir, "a.png", 64, 48);
    std::string text, err;
    // SSIM 1 asks for a perfect match, which lossy WebP does not reach on this grainy picture even
    // at quality 100. The command still exits with 0: quality, bytes and SSIM become dashes, and
    // the explanation goes to the error stream.
    ASSERT_EQ(test::runProgram({TAVORN_CLI_PATH, "race", in, "--ssim", "1", "--formats", "webp"}, &text, &err), 0);
    EXPECT_TRUE(std::regex_match(text, std::regex("webp\t-\t-\t-\t[0-9]+\n"))) << text;
    EXPECT_NE(err.find("webp: nem a qualidade 100 chega a SSIM 1.0000"), std::string::npos) << err;
}

TEST_F(CliRace, UsageErrorsExitTwo) {
    const std::string in = writePhoto(dir, "a.png", 64, 48);
    // Covers targets out of range, text that is no number or only starts as one, unknown, repeated
    // and empty formats, an empty folder name, and no picture or two. Each is rejected with
    // nothing on standard output.
    const std::vector<std::vector<std::string>> cases = {
        {in, "--ssim", "0"},
        {in, "--ssim", "1.5"},
        {in, "--ssim", "abc"},
        {in, "--ssim", "0.9x"},
        {in, "--formats", "gif"},
        {in, "--formats", "jpeg,jpeg"},
        {in, "--formats", ""},
        {in, "--out-dir", ""},
        {},
        {in, "outro.png"},
    };
    for (const auto& extra : cases) {
        std::vector<std::string> argv = {TAVORN_CLI_PATH, "race"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::string text, err;
        EXPECT_EQ(test::runProgram(argv, &text, &err), 2) << argv.back();
        EXPECT_EQ(text, "") << argv.back();
        EXPECT_NE(err.find("tavorn race: "), std::string::npos) << err;
    }
    // A file that is no picture is not a usage error.
    std::ofstream(dir.file("nada.png")) << "nada";
    std::string err;
    // The arguments are correct here and only the content is wrong, so the status is 1 and not 2.
    EXPECT_EQ(test::runProgram({TAVORN_CLI_PATH, "race", dir.file("nada.png")}, nullptr, &err), 1);
    EXPECT_NE(err.find("tavorn race: "), std::string::npos) << err;
    // Nor is a folder that cannot be made.
    err.clear();
    // The parent of the requested folder is an ordinary file, so creating it fails whatever rights
    // the user running the test has.
    EXPECT_EQ(test::runProgram({TAVORN_CLI_PATH, "race", in, "--formats", "jpeg", "--out-dir", dir.file("nada.png") + "/sub"},
                               nullptr, &err),
              1);
    EXPECT_NE(err.find("Não foi possível criar a pasta"), std::string::npos) << err;
}

TEST_F(CliRace, HelpNamesTheCommand) {
    std::string text;
    ASSERT_EQ(test::runProgram({TAVORN_CLI_PATH, "--help"}, &text), 0);
    EXPECT_NE(text.find("race FOTO [--ssim S] [--formats jpeg,webp,avif] [--out-dir PASTA]"), std::string::npos);
}
