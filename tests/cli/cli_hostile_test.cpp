// The command-line tool against hostile and odd input: every failure is one
// Portuguese line naming the file, with the exit status of its kind.
#include "picture/codecs.h"
#include "picture/picture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tavorn;
using namespace tavorn::test;

namespace {

struct CliRun {
    int status;
    std::string out, err;
};

// Through coreutils' timeout as a watchdog: a hang shows as status 124, not a stuck suite.
CliRun tavornCli(std::vector<std::string> args) {
    args.insert(args.begin(), {"timeout", "60", TAVORN_CLI_PATH});
    CliRun r;
    r.status = runProgram(args, &r.out, &r.err);
    return r;
}

size_t lineCount(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

} // namespace

TEST(CliHostile, FifoIsRefusedAtOnce) {
    TempDir dir;
    const std::string fifo = dir.file("x.bmp");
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
    gif[6] = gif[8] = uint8_t(16000 & 0xFF);
    gif[7] = gif[9] = uint8_t(16000 >> 8);
    const std::string foto = dir.file("FOTO.gif");
    writeFile(foto, gif);
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"info", foto}, {"export", foto, dir.file("s.png")}, {"compare", foto, "--out", dir.file("p.jpg")}}) {
        SCOPED_TRACE(args[0]);
        std::vector<std::string> argv = {"prlimit", "--as=" + std::to_string(200 << 20), TAVORN_CLI_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        CliRun r;
        r.status = runProgram(argv, &r.out, &r.err);
        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find("Memória insuficiente para abrir " + foto), std::string::npos) << r.err;
        for (const char* foreign : {"std::", "bad_alloc", "código", "what()"})
            EXPECT_EQ(r.err.find(foreign), std::string::npos) << r.err;
    }
}
