// The tavorn command-line tool, run as a separate program (no shell).
// Cases are tables: a codec group adds its rows next to the others.
#include "picture/bmp_pcx_testing.h"
#include "export/bmp_depth.h"
#include "picture/exif.h"
#include "picture/picture.h"
#include "support/exif_fixtures.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <webp/encode.h>

using namespace tavorn;
using namespace tavorn::test;

namespace {

struct CliRun {
    int status;
    std::string out, err;
};

// Runs the tool directly, with no time limit. The arguments reach it as a list, so tabs, line
// breaks and backslashes in file names need no quoting.
CliRun tavornCli(std::vector<std::string> args) {
    args.insert(args.begin(), TAVORN_CLI_PATH);
    CliRun r;
    r.status = runProgram(args, &r.out, &r.err);
    return r;
}

size_t lineCount(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

// Each test gets a fresh folder holding one 24-bit bitmap. A width of 41 gives rows of 123 bytes,
// which a BMP pads to 124, so code that forgets the padding shows up as shifted pixels.
class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        source = gradientBitmap(41, 27);
        bmpPath = dir.file("fonte.bmp");
        writeFile(bmpPath, encodeBmp(source));
    }
    TempDir dir;
    Bitmap source;
    std::string bmpPath;
};

} // namespace

TEST_F(Cli, InfoPrintsNameKindSizeAndBytes) {
    struct Case { std::string file; Bytes bytes; std::string kind; std::string dims; };
    Bytes ico = [] {
        ByteWriter f;
        // A width byte of 0 in an icon entry means 256, hence the expected 256x48. The data offset
        // of 22 is the 6-byte header plus the 16-byte entry.
        f.u16(0).u16(1).u16(1).u8(0).u8(48).u8(0).u8(0).u16(1).u16(32).u32(8).u32(22).zeros(8);
        return f.bytes;
    }();
    Bytes webp = [&] {
        uint8_t* out = nullptr;
        // The encoder allocates the output, so it is copied into Bytes and then released with the
        // library's own WebPFree. The info line shows no colours, so channel order does not matter
        // here.
        const size_t n = WebPEncodeLosslessRGB(source.data(), source.width(), source.height(), int(source.stride()), &out);
        Bytes b(out, out + n);
        WebPFree(out);
        return b;
    }();
    const std::vector<Case> cases = {
        {"a.bmp", encodeBmp(source), "Bitmap", "41x27"},
        {"d.webp", webp, "WebP", "41x27"},
        {"e.tif", [&] {
             // A baseline TIFF, grey, one strip: enough for the info line.
             ByteWriter f;
             // The directory's offset is 8 + 30 + 2 = 40: the 8-byte header, 6 x 5 grey pixels of
             // one byte, and two bytes of padding. Changing the size of the strip means changing
             // this sum as well.
             f.raw({'I', 'I', 42, 0}).u32(8 + 6 * 5 + 2);
             f.zeros(30).u16(0);
             // The number of directory entries; it must match the calls to entry below.
             f.u16(8);
             // Writes one 12-byte directory entry with a count of 1. A value of type 3 is 16 bits
             // wide and sits in the first half of the 4-byte value field, so two zero bytes must
             // follow it to keep the next entry in place.
             auto entry = [&](unsigned tag, unsigned type, uint32_t value) {
                 f.u16(tag).u16(type).u32(1);
                 if (type == 3) f.u16(value).u16(0);
                 else f.u32(value);
             };
             // Tags must be in ascending order. They say: 6 wide, 5 high, 8 bits, uncompressed, 0
             // is black, pixels at offset 8, one sample per pixel, and 30 bytes of data.
             entry(256, 4, 6), entry(257, 4, 5), entry(258, 3, 8), entry(259, 3, 1), entry(262, 3, 1);
             entry(273, 4, 8), entry(277, 3, 1), entry(279, 4, 30);
             f.u32(0);
             return f.bytes;
         }(), "Tiff", "6x5"},
        {"b.PCX", encodePcx(source.convertedTo(8)), "Pcx", "41x27"},
        {"c.ico", ico, "Ícone", "256x48"},
    };
    // All the files go into a single call, so the test also requires one line per file in the
    // order of the arguments.
    std::vector<std::string> args = {"info"};
    std::string expected;
    for (const Case& c : cases) {
        writeFile(dir.file(c.file), c.bytes);
        args.push_back(dir.file(c.file));
        expected += dir.file(c.file) + "\t" + c.kind + "\t" + c.dims + "\t" + std::to_string(c.bytes.size()) +
                    (c.kind == "Ícone" ? "\tnão pode ser convertido" : "") + "\n";
    }
    CliRun r = tavornCli(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
}

// A photo stored 32x48 whose EXIF orientation turns it 90 degrees clockwise.
TEST_F(Cli, ATurnedPhotoIsReportedListedAndGeneratedUpright) {
    const std::string folder = dir.file("fotos");
    std::filesystem::create_directory(folder);
    const std::string photo = folder + "/girada.jpg";
    JpegOptions opt;
    opt.quality = 100;
    // The upright picture is 48x32, three by two blocks of 16 pixels. Its pixels are stored
    // turned, as 32x48, with orientation 6 telling readers how to turn them back.
    writeFile(photo, withExif(encodeJpeg(storedPixels(blockPicture(3, 2), 6), opt), exifBlock(6, false)));

    CliRun info = tavornCli({"info", photo});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find(photo + "\tJpeg"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("\t48x32\t"), std::string::npos) << info.out;

    CliRun list = tavornCli({"list", folder});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("girada.jpg\t48x32\t"), std::string::npos) << list.out;

    // The generated JPEG holds the upright pixels and no orientation: any reader shows it upright.
    const std::string generated = dir.file("gerada.jpg");
    // Quality 100 keeps the block colours close enough to compare after the second round of JPEG
    // compression.
    CliRun compare = tavornCli({"compare", photo, "--quality", "100", "--baseline", "--out", generated});
    EXPECT_EQ(compare.status, 0) << compare.err;
    const Bytes written = readFile(generated);
    // Orientation 1 means that no turning is needed. Had the 6 been carried over to pixels already
    // upright, viewers would turn the picture a second time.
    EXPECT_EQ(jpegOrientation(written), 1);
    const Bitmap back = decodeJpeg(written);
    // Wraps a bitmap as a function of x and y for the block comparison. It holds only a reference,
    // so the bitmap must outlive it, as both bitmaps used here do.
    auto at = [&](const Bitmap& b) { return [&b](int x, int y) { return b.pixel(x, y); }; };
    EXPECT_EQ(blockCentresDiffer(at(back), 3, 2, 1), "");
    if (!haveProgram("convert")) return;
    const auto theirs = readWithImageMagick(generated);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(blockCentresDiffer(at(*theirs), 3, 2, 1), "");
}

TEST_F(Cli, InfoOfAnUnreadableFileFailsWithOneLine) {
    // Five bytes start with the right signature but end well inside the 14-byte file header, so
    // the failure is in the content and not the kind. The missing file covers the failure to open.
    writeFile(dir.file("broken.bmp"), Bytes{'B', 'M', 1, 2, 3});
    for (const std::string& bad : {dir.file("broken.bmp"), dir.file("missing.pcx")}) {
        SCOPED_TRACE(bad);
        // The readable file comes first and the bad one second: one failure sets the exit status
        // for the whole call but does not take back the line already earned.
        CliRun r = tavornCli({"info", bmpPath, bad});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(lineCount(r.out), 1u); // the good file is still listed
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(bad), std::string::npos) << r.err;
    }
}

TEST_F(Cli, ExitStatusOfUsageAndHelp) {
    struct Case { std::vector<std::string> args; int status; };
    // Status 2 stands for a call that is wrong in itself: no command or an unknown one, a missing
    // argument or value, a depth of 7, an output format that cannot be written. The last row is
    // well formed and fails only on its missing input, so it gives 1.
    const std::vector<Case> cases = {
        {{"--help"}, 0},
        {{"info", "--help"}, 0},
        {{}, 2},
        {{"info"}, 2},
        {{"nao-existe"}, 2},
        {{"export", bmpPath, dir.file("x.bmp"), "--depth", "7"}, 2},
        {{"export", bmpPath, dir.file("x.bmp"), "--depth"}, 2},
        {{"export", bmpPath}, 2},
        {{"export", bmpPath, dir.file("x.tiff")}, 2},
        {{"export", dir.file("missing.bmp"), dir.file("x.bmp")}, 1},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        CliRun r = tavornCli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Help that was asked for goes to standard output, while complaints go to the error
        // stream.
        if (c.status == 0) {
            EXPECT_FALSE(r.out.empty());
        } else {
            EXPECT_FALSE(r.err.empty());
        }
    }
    EXPECT_NE(tavornCli({"--help"}).out.find("Uso: tavorn"), std::string::npos);
}

TEST_F(Cli, AnOutputThatCannotBeWrittenWhollyKeepsTheOldFile) {
    // Under a file-size limit the write fails halfway, as on a full disk: the
    // command reports it and the output from before is still there, whole.
    const std::string big = dir.file("grande.bmp");
    // 200 pixels x 3 bytes is 600 a row, which needs no padding; 150 rows and 54 bytes of headers
    // give the total. The cases must all produce more than the 16,384 bytes allowed below, which
    // is why the PNG is written at level 0.
    writeFile(big, encodeBmp(gradientBitmap(200, 150))); // 90,054 bytes
    struct Case { std::vector<std::string> args; };
    const std::vector<Case> cases = {
        {{"export", big, "OUT.bmp", "--depth", "24"}},
        {{"export", big, "OUT.png", "--png-level", "0"}},
        {{"resize", big, "OUT.bmp", "300x200"}},
        {{"effects", big, "OUT.bmp", "--invert"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // OUT only carries the extension: OUT.bmp becomes saidabmp.bmp in the test's folder. The
        // output is the third argument of each command, so it is replaced before the program's
        // path is put in front and shifts the positions.
        const std::string out = dir.file("saida" + lowerExtension(args[2]) + "." + lowerExtension(args[2]));
        args[2] = out;
        SCOPED_TRACE(args[0] + " " + out);
        // Written by the test itself, outside the limit, with bytes that are no picture, so that
        // even a partly replaced file differs from it.
        const Bytes old(5000, 0x5A);
        writeFile(out, old);
        args.insert(args.begin(), TAVORN_CLI_PATH);
        std::string err;
        // The last argument is the file-size limit in bytes, which applies to the program being
        // run.
        EXPECT_EQ(runProgram(args, nullptr, &err, 16384), 1) << err;
        EXPECT_NE(err.find(out), std::string::npos) << err;
        EXPECT_EQ(readFile(out), old);
    }
    // Four files should remain: fonte.bmp from the fixture, grande.bmp, saidabmp.bmp, which three
    // of the cases share, and saidapng.png.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 4)
        << "a temporary file was left behind";
}

TEST_F(Cli, ListToAFileThatCannotBeWrittenSaysSoNamingIt) {
    const std::string folder = dir.path().string();
    // A folder with the name of the list file cannot be opened for writing, and the other path has
    // no parent folder. Both fail whatever rights the user has.
    std::filesystem::create_directory(dir.file("pasta.tvn"));
    for (const std::string& out : {dir.file("pasta/inexistente/x.tvn"), dir.file("pasta.tvn")}) {
        SCOPED_TRACE(out);
        CliRun r = tavornCli({"list", folder, "--out", out});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "tavorn list: Não foi possível gravar a lista: " + out + "\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST_F(Cli, ListEscapesTabsLineBreaksAndBackslashesInNames) {
    // The folder's own name holds a tab too: the "Pasta" column is escaped as well.
    const std::filesystem::path folder = dir.path() / "com\ttab";
    std::filesystem::create_directory(folder);
    // The name on disk beside the text expected in the table. Backslashes have to be doubled as
    // well: otherwise a name holding a backslash and an n would print the same as one holding a
    // real line break.
    struct Case { std::string name, printed; } cases[] = {
        {"a\tb.bmp", "a\\tb.bmp"},
        {"c\nd.bmp", "c\\nd.bmp"},
        {"e\rf.bmp", "e\\rf.bmp"},
        {"g\\h.bmp", "g\\\\h.bmp"},
        {"\\n.bmp", "\\\\n.bmp"}, // a backslash before an n stays two characters
        {"plain.bmp", "plain.bmp"},
    };
    const Bytes bmp = encodeBmp(gradientBitmap(3, 2));
    for (const Case& c : cases) writeFile((folder / c.name).string(), bmp);
    const std::string printedFolder = dir.path().string() + "/com\\ttab";

    CliRun r = tavornCli({"list", folder.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    // Takes only pieces ended by a newline. An unescaped line break in a name would split its row
    // in two and make the count below fail.
    for (size_t at = 0, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        lines.push_back(r.out.substr(at, end - at));
    // One row for each file plus the line of headings.
    ASSERT_EQ(lines.size(), std::size(cases) + 1) << r.out;
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_EQ(lines[0], "Imagem\tDimensão\tTamanho (bytes)\tPasta");
    std::vector<std::string> rows(lines.begin() + 1, lines.end()), expected;
    for (const Case& c : cases)
        expected.push_back(c.printed + "\t3x2\t" + std::to_string(bmp.size()) + "\t" + printedFolder);
    // A folder's entries come in no promised order, so both sides are sorted before they are
    // compared.
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);

    // The list file keeps the names' own bytes.
    ASSERT_EQ(tavornCli({"list", folder.string(), "--out", dir.file("l.tvn")}).status, 0);
    // Escaping belongs to the printed table only. In the list file each entry stands between CR LF
    // pairs, and searching with a pair on both sides proves that the name is the whole line and
    // not part of a longer one.
    const Bytes list = readFile(dir.file("l.tvn"));
    const std::string text(list.begin(), list.end());
    EXPECT_NE(text.find("\r\na\tb.bmp\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\ng\\h.bmp\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n" + folder.string() + "\r\n"), std::string::npos) << text;
}

TEST_F(Cli, ListLeavesOutWhatInfoRefuses) {
    const std::filesystem::path folder = dir.path() / "fotos";
    std::filesystem::create_directory(folder);
    const Bytes pictures[] = {encodeBmp(source), encodePng(source, PngOptions{}), encodeJpeg(source, JpegOptions{}),
                              encodeGif(source, Rgb{0, 0, 0})};
    const char* const ext[] = {"bmp", "png", "jpg", "gif"};
    std::vector<std::string> expected;
    for (size_t i = 0; i < std::size(pictures); ++i) {
        const std::string whole = (folder / (std::string("inteira.") + ext[i])).string();
        const std::string half = (folder / (std::string("metade.") + ext[i])).string();
        writeFile(whole, pictures[i]);
        // The first half keeps the header with its 41x27 and loses picture data. A listing that
        // trusted the header alone would therefore show these files, while info refuses them.
        writeFile(half, Bytes(pictures[i].begin(), pictures[i].begin() + long(pictures[i].size() / 2)));
        EXPECT_EQ(tavornCli({"info", whole}).status, 0) << whole;
        EXPECT_EQ(tavornCli({"info", half}).status, 1) << half;
        // Only the whole files are expected, so each half has to be missing from the listing as
        // well as being refused by info.
        expected.push_back(std::string("inteira.") + ext[i] + "\t41x27\t" + std::to_string(pictures[i].size()) +
                           "\t" + folder.string());
    }
    CliRun r = tavornCli({"list", folder.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> rows;
    // Starts after the first newline, which skips the line of headings.
    for (size_t at = r.out.find('\n') + 1, end; (end = r.out.find('\n', at)) != std::string::npos; at = end + 1)
        rows.push_back(r.out.substr(at, end - at));
    std::sort(rows.begin(), rows.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(rows, expected);
}

TEST_F(Cli, ListHelpSaysHowNamesAreEscaped) {
    CliRun r = tavornCli({"--help"});
    EXPECT_NE(r.out.find("\\t, \\n, \\r e \\\\"), std::string::npos) << r.out;
}

TEST_F(Cli, ExportToBitmapAtEveryDepth) {
    const bool magick = haveProgram("convert");
    struct Case { std::string depth; BmpDepth d; int fileBits; };
    // Each depth as typed, its value in the library and the bits per pixel the file must declare.
    // 15 is stored in 16-bit pixels, and auto gives 32 here although the source has 24.
    const std::vector<Case> cases = {
        {"1", BmpDepth::Bpp1, 1},    {"4", BmpDepth::Bpp4, 4},    {"8", BmpDepth::Bpp8, 8},
        {"15", BmpDepth::Bpp15, 16}, {"16", BmpDepth::Bpp16, 16}, {"24", BmpDepth::Bpp24, 24},
        {"32", BmpDepth::Bpp32, 32}, {"auto", BmpDepth::Automatic, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.depth);
        const std::string out = dir.file("saida-" + c.depth + ".bmp");
        CliRun r = tavornCli({"export", bmpPath, out, "--depth", c.depth});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Tamanho: " + std::to_string(FileSizeOf(out)) + " bytes\n");
        Bytes file = readFile(out);
        // The low byte of the bit count: 14 bytes of file header plus 14 into the header that
        // follows. Depths 15 and 16 look alike here, so it takes the pixel comparison below to
        // tell them apart.
        EXPECT_EQ(file[28], c.fileBits);
        // The export must match the library's own conversion exactly; comparing with the source
        // would fail at the depths that reduce its colours.
        const Bitmap expected = convertForBmp(source, c.d, 32);
        EXPECT_TRUE(decodeBmp(file) == expected);
        if (magick) {
            auto theirs = readWithImageMagick(out);
            ASSERT_TRUE(theirs);
            EXPECT_EQ(firstDifference(*theirs, expected), "");
        }
    }
}

TEST_F(Cli, ExportToPcx) {
    struct Case { std::string name; Bitmap input; };
    // The command is given no depth, so each input's own depth has to carry over to the PCX.
    const std::vector<Case> cases = {
        {"24", source}, {"8", source.convertedTo(8)}, {"4", source.convertedTo(4)}, {"1", source.convertedTo(1)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = dir.file("in" + c.name + ".bmp"), out = dir.file("out" + c.name + ".pcx");
        writeFile(in, encodeBmp(c.input));
        CliRun r = tavornCli({"export", in, out});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "Tamanho: " + std::to_string(FileSizeOf(out)) + " bytes\n");
        // PCX compression loses nothing, so the pixels must come back equal and not just close.
        // Reading the file with a separate program as well guards against an encoder and decoder
        // that share the same mistake.
        Bitmap back = decodePcx(readFile(out));
        EXPECT_EQ(back.bpp(), c.input.bpp());
        EXPECT_EQ(firstDifference(back, c.input), "");
        if (haveProgram("pcxtoppm")) {
            auto theirs = readWith({"pcxtoppm", out});
            ASSERT_TRUE(theirs);
            EXPECT_EQ(firstDifference(*theirs, c.input), "");
        }
    }
}
