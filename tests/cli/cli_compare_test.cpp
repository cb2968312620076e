// tavorn compare against pictures written by ImageMagick.
#include "support/test_support.h"
#include "picture/picture.h"
#include "workbench/jpeg_generation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace tavorn;
namespace fs = std::filesystem;

namespace {

// Runs the compare command on pictures made for each test and checks its printed report, its exit
// status and the JPEG it leaves behind. The fixture skips when ImageMagick is missing and owns the
// folder that holds input and output. Expected byte counts and percentages are computed from the
// files on disk, so the report is checked without fixing the encoder's exact output size. Exit
// status 0 means a report was printed, 1 an input that can't be used and 2 a wrong command line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline adds no empty entry after a final newline: "a\nb\n" gives two lines and empty text
    // gives none. The size checks in the tests depend on this.
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::string identify(const std::string& format, const std::string& file) {
    std::string out;
    // ASSERT can't be used in a function that returns a value, so a failed run is recorded here
    // and the caller still gets whatever was captured.
    EXPECT_EQ(test::runProgram({"identify", "-format", format, file}, &out), 0);
    return out;
}

class CliCompare : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running.
        if (!test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick ausente";
    }
    test::TempDir dir;
};

} // namespace

TEST_F(CliCompare, BitmapCompressesWithoutWarning) {
    const std::string in = dir.file("foto.bmp"), out = dir.file("saida.jpg");
    // TrueColor forces 24 bits, so the pixels alone take 200 x 3 x 100 = 60,000 bytes and the JPEG
    // is expected to be smaller.
    ASSERT_EQ(test::runProgram({"convert", "-size", "200x100", "gradient:red-blue", "-type", "TrueColor", in}), 0);
    std::string text, err;
    ASSERT_EQ(test::runProgram({TAVORN_CLI_PATH, "compare", in, "--out", out}, &text, &err), 0) << err;
    const int64_t o = int64_t(fs::file_size(in)), n = int64_t(fs::file_size(out));
    const int p = compressionPercent(o, n);
    EXPECT_GT(p, 0);
    // Comparing the whole list also fixes the number of lines: a size warning would be a fifth one
    // and fail here.
    EXPECT_EQ(lines(text), (std::vector<std::string>{
                               "Original: foto.bmp | Bitmap | 200 x 100 | " + FormatThousands(o) + " bytes",
                               "Gerada: saida.jpg | Jpeg | 200 x 100 | " + FormatThousands(n) + " bytes",
                               "Qualidade: 80 %",
                               "Compressão: " + std::to_string(p) + " %",
                           }));
    // No options were given, so this pins the defaults: quality 80 and a progressive file, which
    // identify reports as interlace "JPEG".
    EXPECT_EQ(identify("%w x %h %Q %[interlace]", out), "200 x 100 80 JPEG");
}

TEST_F(CliCompare, LargerJpegShowsNegativePercentAndWarning) {
    const std::string in = dir.file("pequena.jpg"), out = dir.file("p.jpg");
    // Quality 20 makes a small original. Encoding it again at 100 gives a larger file, hence the
    // negative percentage.
    ASSERT_EQ(test::runProgram({"convert", "rose:", "-quality", "20", in}), 0);
    std::string text, err;
    ASSERT_EQ(test::runProgram({TAVORN_CLI_PATH, "compare", in, "--quality", "100", "--out", out}, &text, &err), 0)
        << err;
    auto l = lines(text);
    // Must stop the test on failure, since l[0] to l[4] are indexed below.
    ASSERT_EQ(l.size(), 5u) << text;
    EXPECT_EQ(l[0], "Original: pequena.jpg | Jpeg | 70 x 46 | " + FormatThousands(fs::file_size(in)) + " bytes");
    EXPECT_EQ(l[1], "Gerada: p.jpg | Jpeg | 70 x 46 | " + FormatThousands(fs::file_size(out)) + " bytes");
    EXPECT_EQ(l[2], "Qualidade: 100 %");
    const int p = compressionPercent(int64_t(fs::file_size(in)), int64_t(fs::file_size(out)));
    EXPECT_LT(p, 0);
    EXPECT_EQ(l[3], "Compressão: " + std::to_string(p) + " %");
    EXPECT_EQ(l[4], kSizeWarningText);
}

TEST_F(CliCompare, GrayBaselineAndQualityZero) {
    const std::string in = dir.file("a.png"), out = dir.file("g.jpg");
    ASSERT_EQ(test::runProgram({"convert", "rose:", in}), 0);
    std::string text, err;
    ASSERT_EQ(test::runProgram({TAVORN_CLI_PATH, "compare", in, "--gray", "--baseline", "--quality", "0", "--out", out},
                               &text, &err), 0) << err;
    EXPECT_NE(text.find("Original: a.png | Png | 70 x 46 | "), std::string::npos) << text;
    EXPECT_NE(text.find("Qualidade: 0 %\n"), std::string::npos);
    // "None" is the mark of a baseline file, "gray" shows that the colour channels are gone.
    EXPECT_EQ(identify("%[interlace] %[channels] %w", out), "None gray 70");
}

TEST_F(CliCompare, DefaultOutputIsPreviewInCurrentFolder) {
    const std::string in = dir.file("a.gif");
    ASSERT_EQ(test::runProgram({"convert", "rose:", in}), 0);
    fs::create_directory(dir.file("cwd"));
    std::string text, err;
    // env -C changes the folder for the child only, so the test's own working folder stays put.
    // The default output name is resolved in that folder.
    ASSERT_EQ(test::runProgram({"env", "-C", dir.file("cwd"), TAVORN_CLI_PATH, "compare", in}, &text, &err), 0) << err;
    EXPECT_TRUE(fs::exists(dir.file("cwd/preview.jpg")));
    EXPECT_NE(text.find("Gerada: preview.jpg | Jpeg | 70 x 46 | "), std::string::npos) << text;
    EXPECT_NE(text.find("| Gif |"), std::string::npos) << text;
}

TEST_F(CliCompare, UnreadableInputsFailWithOneLine) {
    // The "!" ignores the aspect ratio. Without it the 70 x 46 picture would shrink to fit inside
    // 16 x 16 and not fill it.
    ASSERT_EQ(test::runProgram({"convert", "rose:", "-resize", "16x16!", dir.file("icone.ico")}), 0);
    { std::ofstream(dir.file("texto.png")) << "isto não é uma imagem"; }
    struct Case { std::string file, message; };
    // An icon is a real picture that the command declines, so its message is checked. An empty
    // message means only the status and the single error line matter.
    for (const Case& c : {Case{dir.file("icone.ico"), "não pode ser convertido"}, Case{dir.file("texto.png"), ""},
                          Case{dir.file("nao-existe.bmp"), ""}}) {
        std::string text, err;
        EXPECT_EQ(test::runProgram({TAVORN_CLI_PATH, "compare", c.file, "--out", dir.file("o.jpg")}, &text, &err), 1);
        EXPECT_EQ(text, "");
        EXPECT_EQ(lines(err).size(), 1u) << err;
        if (!c.message.empty()) EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_FALSE(fs::exists(dir.file("o.jpg")));
    }
}

TEST_F(CliCompare, BadQualityIsAUsageError) {
    // x.bmp is never created, so status 2 instead of 1 shows that the quality is judged before the
    // missing file is reported.
    EXPECT_EQ(test::runProgram({TAVORN_CLI_PATH, "compare", dir.file("x.bmp"), "--quality", "101"}), 2);
    EXPECT_EQ(test::runProgram({TAVORN_CLI_PATH, "compare"}), 2);
}

TEST_F(CliCompare, TargetSizeChoosesTheHighestQualityThatFitsAndSsimIsPrinted) {
    const std::string in = dir.file("a.bmp");
    // The input is encoded from a generated bitmap so that the same pixels can be encoded again
    // below.
    writeFile(in, encodeBmp(test::gradientBitmap(300, 200)));
    const std::string out = dir.file("alvo.jpg");
    std::string text, err;
    ASSERT_EQ(test::runProgram({TAVORN_CLI_PATH, "compare", in, "--target-size", "6k", "--ssim", "--out", out}, &text,
                               &err), 0) << err;
    const auto l = lines(text);
    ASSERT_FALSE(l.empty());
    int quality = 0;
    ASSERT_EQ(std::sscanf(l[0].c_str(), "Qualidade escolhida: %d", &quality), 1) << l[0];
    // "6k" counts in units of 1024: 6 x 1024 = 6144 bytes.
    EXPECT_LE(fs::file_size(out), 6144u);
    // One quality higher does not fit.
    if (quality < 100) {
        // Proves the choice is the highest one: if 72 was chosen, 73 must exceed 6144 bytes. The
        // other options stay at their defaults and have to match those of the command. At 100
        // there is no higher quality to try.
        JpegOptions o;
        o.quality = quality + 1;
        EXPECT_GT(encodeJpeg(test::gradientBitmap(300, 200), o).size(), 6144u);
    }
    EXPECT_NE(text.find("Qualidade: " + std::to_string(quality) + " %"), std::string::npos) << text;
    // The leading newline requires SSIM to start its own line, and "0," expects a decimal comma
    // and a value below 1.
    EXPECT_NE(text.find("\nSSIM 0,"), std::string::npos) << text;

    // Smaller than quality 1 can make: said, and quality 1 kept.
    ASSERT_EQ(test::runProgram({TAVORN_CLI_PATH, "compare", in, "--target-size", "100", "--out", out}, &text), 0);
    // rfind with position 0 tests only for a prefix. An unreachable target is still a success, so
    // the run above exits with 0.
    EXPECT_EQ(lines(text)[0].rfind("Nem a qualidade 1 cabe no alvo", 0), 0u) << text;
    EXPECT_NE(text.find("Qualidade: 1 %"), std::string::npos) << text;

    EXPECT_EQ(test::runProgram({TAVORN_CLI_PATH, "compare", in, "--target-size", "muito"}, &text, &err), 2);
    EXPECT_NE(err.find("tamanho alvo inválido"), std::string::npos) << err;
}
