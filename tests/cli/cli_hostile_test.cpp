// The command-line tool against hostile and odd input: every failure is one
// Portuguese line naming the file, with the exit status of its kind.
#include "picture/codecs.h"
#include "picture/metafile_testing.h"
#include "picture/picture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tavorn;
using namespace tavorn::test;

namespace {

// One finished run of the tool. The status is kept beside both streams because the tests treat 1
// (the file could not be handled) and 2 (wrong usage) as different failures, and also check which
// stream the text went to.
struct CliRun {
    int status;
    std::string out, err;
};

// Through coreutils' timeout as a watchdog: a hang shows as status 124, not a stuck suite.
CliRun tavornCli(std::vector<std::string> args) {
    // The watchdog has to come first in the argument list, as it starts the tool itself. When the
    // tool ends in time, timeout passes its exit status on unchanged, so callers compare against
    // the tool's own 0, 1 or 2.
    args.insert(args.begin(), {"timeout", "60", TAVORN_CLI_PATH});
    CliRun r;
    r.status = runProgram(args, &r.out, &r.err);
    return r;
}

// Counts line breaks, not pieces of text: a message without its final newline counts as 0, so
// expecting 1 also requires that the line is ended.
size_t lineCount(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

} // namespace

TEST(CliHostile, FifoIsRefusedAtOnce) {
    TempDir dir;
    const std::string fifo = dir.file("x.bmp");
    // Nothing ever opens the writing end, so a plain blocking open for reading would wait until
    // the watchdog ends it, and the status would be 124 instead of the expected 1.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"info", fifo}, {"export", fifo, dir.file("y.png")}, {"compare", fifo, "--out", dir.file("p.jpg")}}) {
        SCOPED_TRACE(args[0]);
        CliRun r = tavornCli(args);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(fifo), std::string::npos) << r.err;
    }
}

TEST(CliHostile, OutOfMemoryIsOnePortugueseLineNamingTheFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
#endif
    if (!haveProgram("prlimit")) GTEST_SKIP() << "prlimit missing";
    TempDir dir;
    // A 1 x 1 frame on a 16000 x 16000 screen: a tiny file, a 256 MB picture.
    Bytes gif = encodeGif(Bitmap(1, 1, 8), Rgb{});
    // Bytes 6-7 and 8-9 of a GIF hold the screen's width and height, low byte first. 16000 is
    // 0x3E80, so 0x80 goes here and 0x3E into the next byte. The frame's own size, stored later in
    // the file, stays 1 x 1.
    gif[6] = gif[8] = uint8_t(16000 & 0xFF);
    gif[7] = gif[9] = uint8_t(16000 >> 8);
    const std::string foto = dir.file("FOTO.gif");
    writeFile(foto, gif);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"info", foto}, {"export", foto, dir.file("s.png")}, {"compare", foto, "--out", dir.file("p.jpg")}}) {
        SCOPED_TRACE(args[0]);
        // The limit is 200 x 1,048,576 = 209,715,200 bytes of address space, less than the
        // 256,000,000 that 16000 x 16000 pixels take at one byte each. The program itself still
        // has room to start and print its message.
        std::vector<std::string> argv = {"prlimit", "--as=" + std::to_string(200 << 20), TAVORN_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        CliRun r;
        r.status = runProgram(argv, &r.out, &r.err);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find("Memória insuficiente para abrir " + foto), std::string::npos) << r.err;
        // Library exception text must not leak into the message, so the Portuguese sentence alone
        // is not enough: these fragments must be absent too.
        for (const char* foreign : {"std::", "bad_alloc", "código", "what()"})
            EXPECT_EQ(r.err.find(foreign), std::string::npos) << r.err;
    }
}

TEST(CliHostile, IconsAndMetafilesAreCheckedByTheirHeaders) {
    TempDir dir;
    ByteWriter ico;
    // An icon directory with one entry: 32 x 16, 32 bits, 8 bytes of data at offset 22, which is
    // the 6-byte header plus the 16-byte entry. The data is all zeros, so the size can only come
    // from the directory.
    ico.u16(0).u16(1).u16(1).u8(32).u8(16).u8(0).u8(0).u16(1).u16(32).u32(8).u32(22).zeros(8);
    struct Good { std::string name; Bytes bytes; std::string kind, dims; };
    // The WMF is 1440 x 720 units at 1440 to the inch, or 1 x 0.5 inch, which at 96 pixels to the
    // inch gives 96x48. Its upper-case extension must work as well as a lower-case one.
    const std::vector<Good> good = {
        {"a.emf", emfFile(640, 480), "Metarquivo EMF", "640x480"},
        {"b.WMF", wmfFile(1440, 720, 1440), "Metarquivo WMF", "96x48"},
        {"c.ico", ico.bytes, "Ícone", "32x16"},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.name);
        const std::string path = dir.file(g.name);
        writeFile(path, g.bytes);
        CliRun r = tavornCli({"info", path});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, path + "\t" + g.kind + "\t" + g.dims + "\t" + std::to_string(g.bytes.size()) +
                             "\tnão pode ser convertido\n");
        // Converting it is refused, naming the file.
        for (const auto& args : std::vector<std::vector<std::string>>{
                 {"export", path, dir.file("s.png")}, {"resize", path, dir.file("s.bmp"), "10x10"},
                 {"compare", path, "--out", dir.file("p.jpg")}}) {
            SCOPED_TRACE(args[0]);
            CliRun e = tavornCli(args);
            EXPECT_EQ(e.status, 1) << e.err;
            EXPECT_EQ(lineCount(e.err), 1u) << e.err;
            EXPECT_NE(e.err.find(path + " é um "), std::string::npos) << e.err;
            EXPECT_NE(e.err.find("não pode ser convertido"), std::string::npos) << e.err;
        }
    }
    for (const char* name : {"lixo.emf", "lixo.wmf", "lixo.ico"}) {
        SCOPED_TRACE(name);
        const std::string path = dir.file(name);
        // The files are long enough not to fail merely for being short; zeros lack the signatures
        // and counts these headers need, so a known extension alone must not be accepted.
        writeFile(path, Bytes(200, 0));
        CliRun r = tavornCli({"info", path});
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    }
}

TEST(CliHostile, ResizeSizesOutsideTheLimitsAreUsageErrors) {
    TempDir dir;
    // The second picture is within the limits itself. It is there for the case where only an
    // intermediate step of the resize grows too large.
    const std::string in = dir.file("in.bmp"), tall = dir.file("alta.bmp"), out = dir.file("o.bmp");
    writeFile(in, encodeBmp(gradientBitmap(8, 6)));
    writeFile(tall, encodeBmp(Bitmap(1, 9000, 24)));
    const std::string limits = "de 1 a 30,000 pixels por lado e no máximo 268,435,456 pixels ao todo";
    struct Case { std::string picture, size; int status; std::string fragment; };
    // Worked sizes: 20000 x 20000 is 400,000,000 pixels, over the total although each side is
    // under 30,000. Going from 1 x 9000 to 30000x1 ends small, but widening first needs 30000 x
    // 9000 = 270,000,000. The row 30000x2 shows that the side limit itself is still allowed.
    const std::vector<Case> cases = {
        {in, "0x0", 2, limits},
        {in, "0x10", 2, limits},
        {in, "100000x100000", 2, limits},
        {in, "30001x1", 2, limits},
        {in, "20000x20000", 2, limits}, // each side fits, the whole does not
        {in, "-5x5", 2, "largura inválida: -5"},
        {in, "5x-5", 2, "altura inválida: -5"},
        {in, "5xcinco", 2, "altura inválida"},
        {in, "99999999999x1", 2, "largura inválida"},
        {tall, "30000x1", 2, "268,435,456"}, // the first pass would be 30000 x 9000
        {in, "30000x2", 0, ""},
        {in, "3x2", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        CliRun r = tavornCli({"resize", c.picture, out, c.size});
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status != 0) EXPECT_NE(r.err.find(c.fragment), std::string::npos) << r.err;
    }
}
