/*
 * Runs one body on the calling thread and on up to threads - 1 started ones, then joins them. A
 * shared counter, -1 when idle, lets a test make thread starts fail on purpose.
 */
#include "picture/parallel_for.h"

#include <new>
#include <thread>
#include <vector>

namespace tavorn {

namespace {
std::atomic<int> startsBeforeFault{-1};
} // namespace

void parallel_testing::failThreadStartsAfter(int n) { startsBeforeFault = n; }

unsigned hardwareThreads() { return std::max(1u, std::thread::hardware_concurrency()); }

unsigned runOnThreads(unsigned threads, const std::function<void()>& body) noexcept {
    std::vector<std::thread> pool;
    try {
        // With the room reserved, emplace_back never reallocates the pool of running threads.
        pool.reserve(threads > 1 ? threads - 1 : 0);
        for (unsigned t = 1; t < threads; ++t) {
            const int left = startsBeforeFault.load();
            if (left == 0) throw std::bad_alloc();
            if (left > 0) startsBeforeFault = left - 1;
            pool.emplace_back(body);
        }
    } catch (...) {
        // Fewer threads than hoped: the ones we have do the work.
    }
    body();
    for (auto& t : pool) t.join();
    return unsigned(pool.size()) + 1;
}

} // namespace tavorn
