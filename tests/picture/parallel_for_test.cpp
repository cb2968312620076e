// The core's parallel loop: every job once, failures passed on after every
// thread has stopped, and a thread that cannot be started costs no work.
#include "picture/parallel_deflate.h"
#include "picture/parallel_for.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tavorn {
namespace {

// Restores normal thread starts when a test ends, passed or failed.
struct ThreadStartFault {
    explicit ThreadStartFault(int after) { parallel_testing::failThreadStartsAfter(after); }
    ~ThreadStartFault() { parallel_testing::failThreadStartsAfter(-1); }
};

std::vector<int> runCounting(size_t jobs, unsigned threads) {
    std::vector<int> runs(jobs, 0);
    std::mutex m;
    parallelFor(jobs, threads, [&](size_t i) {
        std::lock_guard<std::mutex> lock(m);
        ++runs.at(i);
    });
    return runs;
}

TEST(ParallelFor, EveryJobRunsOnce) {
    for (size_t jobs : {size_t(0), size_t(1), size_t(5), size_t(100)})
        for (unsigned threads : {0u, 1u, 2u, 8u}) {
            SCOPED_TRACE(std::to_string(jobs) + " jobs on " + std::to_string(threads) + " threads");
            EXPECT_EQ(runCounting(jobs, threads), std::vector<int>(jobs, 1));
        }
}

TEST(ParallelFor, ThreadsThatCannotStartLeaveTheWorkToTheOthers) {
    for (int started : {0, 1, 2}) {
        SCOPED_TRACE(std::to_string(started) + " threads started");
        ThreadStartFault fault(started);
        EXPECT_EQ(runCounting(40, 6), std::vector<int>(40, 1));
    }
}

TEST(ParallelFor, TheFirstFailureComesBackAfterEveryThreadStopped) {
    std::atomic<int> running{0}, ran{0};
    std::atomic<int> stillRunningAtThrow{-1};
    try {
        parallelFor(1000, 4, [&](size_t i) {
            ++running;
            ++ran;
            std::this_thread::yield();
            --running;
            if (i == 3) throw std::runtime_error("job 3");
        });
        FAIL() << "no failure came back";
    } catch (const std::runtime_error& e) {
        stillRunningAtThrow = running.load();
        EXPECT_STREQ(e.what(), "job 3");
    }
    EXPECT_EQ(stillRunningAtThrow.load(), 0);
    EXPECT_LT(ran.load(), 1000); // the others stopped taking jobs
    // A failure with threads that could not start comes back the same way.
    ThreadStartFault fault(1);
    EXPECT_THROW(parallelFor(10, 4, [](size_t i) { if (i == 9) throw std::runtime_error("last"); }),
                 std::runtime_error);
}

Bytes inflateAll(const Bytes& z) {
    Bytes out(1 << 20);
    uLongf len = out.size();
    if (uncompress(out.data(), &len, z.data(), uLong(z.size())) != Z_OK) throw std::runtime_error("bad stream");
    out.resize(len);
    return out;
}

TEST(ParallelDeflate, ThreadsThatCannotStartGiveTheSameStream) {
    std::mt19937 rng(11);
    Bytes data(300000);
    for (auto& b : data) b = uint8_t(rng() % 16);
    const Bytes one = deflate::zlibCompress(data, 6, {20000, 1});
    ThreadStartFault fault(1);
    const Bytes many = deflate::zlibCompress(data, 6, {20000, 4});
    EXPECT_EQ(many, one); // segments do not depend on the thread that made them
    EXPECT_EQ(inflateAll(many), data);
}

} // namespace
} // namespace tavorn
