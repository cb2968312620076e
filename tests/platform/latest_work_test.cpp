// The one worker of the knob's generations: the newest request wins.
#include "platform/latest_work.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <vector>

namespace tavorn {
namespace {

// Requests that record where they ran; the first one waits for the test's word.
struct Recorder {
    std::mutex mutex;
    std::vector<int> ran;     // on the worker, in order
    std::vector<int> landed;  // completions, on this thread, in order
    std::promise<void> firstStarted, letFirstGo;
    std::shared_future<void> go = letFirstGo.get_future().share();

    LatestWork::Work request(int n, bool waits = false) {
        return [this, n, waits]() -> LatestWork::Completion {
            if (waits) {
                firstStarted.set_value();
                go.wait();
            }
            {
                std::lock_guard lock(mutex);
                ran.push_back(n);
            }
            return [this, n] { landed.push_back(n); };
        };
    }
};

TEST(LatestWork, RequestsMadeWhileOneRunsLeaveOnlyTheNewestToRun) {
    LatestWork work;
    Recorder r;
    QSignalSpy idle(&work, &LatestWork::idle);
    work.post(r.request(1, true));
    r.firstStarted.get_future().wait();
    for (int n = 2; n <= 5; ++n) work.post(r.request(n));
    EXPECT_TRUE(work.busy());
    r.letFirstGo.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !work.busy(); }, 10000));
    EXPECT_EQ(r.ran, (std::vector<int>{1, 5}));
    EXPECT_EQ(r.landed, (std::vector<int>{1, 5}));
    EXPECT_GE(idle.count(), 1);
}

TEST(LatestWork, CancelledWorkNeitherRunsNorLands) {
    LatestWork work;
    Recorder r;
    work.post(r.request(1, true));
    r.firstStarted.get_future().wait();
    work.post(r.request(2));
    work.cancel();
    r.letFirstGo.set_value();
    work.cancelAndWait(); // returns once the running request has finished
    EXPECT_EQ(r.ran, (std::vector<int>{1}));
    QCoreApplication::processEvents();
    EXPECT_TRUE(r.landed.empty());
    EXPECT_FALSE(work.busy());
    // Work posted afterwards runs and lands as usual.
    work.post(r.request(3));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !r.landed.empty(); }, 10000));
    EXPECT_EQ(r.landed, (std::vector<int>{3}));
}

} // namespace
} // namespace tavorn
