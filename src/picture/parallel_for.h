#pragma once
// The one parallel loop of the core: jobs numbered 0..n-1 shared out among a few
// threads (the caller's among them), each thread taking the next job as soon as
// it is free.
//
// Every thread started is joined before parallelFor returns, whatever happens:
// a thread that cannot be started (no resources, no memory) only means fewer
// hands, and the threads that did start do the work. The first failure of a job
// stops the others from taking new jobs and is rethrown once all have stopped.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>

namespace tavorn {

// Runs body (which must not throw) on `threads` threads at most (at least the
// caller's), returning once every one of them has finished. Returns how many ran it.
unsigned runOnThreads(unsigned threads, const std::function<void()>& body) noexcept;

// One thread per hardware thread, at least one.
unsigned hardwareThreads();

// work(state, job) for every job, with state = makeState() made once per thread.
template <class MakeState, class Work>
void parallelFor(size_t jobs, unsigned threads, MakeState&& makeState, Work&& work) {
    if (jobs == 0) return;
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::atomic_flag errorTaken;
    auto body = [&] {
        try {
            auto state = makeState();
            while (!failed.load(std::memory_order_relaxed)) {
                const size_t i = next.fetch_add(1);
                if (i >= jobs) break;
                work(state, i);
            }
        } catch (...) {
            failed = true;
            if (!errorTaken.test_and_set()) error = std::current_exception();
        }
    };
    runOnThreads(unsigned(std::min<size_t>(threads ? threads : 1, jobs)), body);
    if (error) std::rethrow_exception(error);
}

// work(job) for every job, no per-thread state.
template <class Work>
void parallelFor(size_t jobs, unsigned threads, Work&& work) {
    struct None {};
    parallelFor(jobs, threads, [] { return None{}; }, [&](None&, size_t i) { work(i); });
}

namespace parallel_testing {
// Makes every thread start after the first `n` fail with std::bad_alloc, the way
// a system out of memory does; a negative n ends the fault.
void failThreadStartsAfter(int n);
} // namespace parallel_testing

} // namespace tavorn
