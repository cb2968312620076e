// The command-line tool against hostile and odd input: every failure is one
// Portuguese line naming the file, with the exit status of its kind.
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
