// The one worker of the knob's generations: the newest request wins.
#include "platform/latest_work.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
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

// A window that shows results wants only the newest: a request that finished
// after a newer one was posted neither lands nor keeps running once it asks.
TEST(LatestWork, NewestOnlyDropsTheResultsOfReplacedRequests) {
    LatestWork work(nullptr, LatestWork::Delivery::NewestOnly);
    Recorder r;
    std::promise<bool> sawNewer;
    std::promise<void> started, letGo;
    std::shared_future<void> go = letGo.get_future().share();
    work.post([&]() -> LatestWork::Completion {
        const bool before = work.superseded();
        started.set_value();
        go.wait();
        sawNewer.set_value(!before && work.superseded());
        return [&r] { r.landed.push_back(1); };
    });
    started.get_future().wait();
    work.post(r.request(2));
    letGo.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !work.busy(); }, 10000));
    EXPECT_TRUE(sawNewer.get_future().get());
    EXPECT_EQ(r.ran, (std::vector<int>{2}));
    EXPECT_EQ(r.landed, (std::vector<int>{2}));

    // A cancel counts as newer for the running request too.
    std::promise<bool> sawCancel;
    std::promise<void> started2, letGo2;
    work.post([&]() -> LatestWork::Completion {
        started2.set_value();
        letGo2.get_future().wait();
        sawCancel.set_value(work.superseded());
        return [&r] { r.landed.push_back(3); };
    });
    started2.get_future().wait();
    work.cancel();
    letGo2.set_value();
    work.cancelAndWait();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sawCancel.get_future().get());
    EXPECT_EQ(r.landed, (std::vector<int>{2}));
}

// The explorer's preview: a request shows a sketch first, an answer from the
// cache replaces whatever the worker is busy with, and preparing the next
// files waits behind the requests and stops when the selection moves on.
TEST(LatestWork, AnsweredRequestsInterimResultsAndBackgroundJobs) {
    LatestWork work(nullptr, LatestWork::Delivery::NewestOnly);
    std::vector<std::string> landed, background;
    std::mutex backgroundMutex;
    std::promise<void> started, letGo;
    std::shared_future<void> go = letGo.get_future().share();
    work.post([&]() -> LatestWork::Completion {
        work.interim([&] { landed.push_back("sketch 1"); });
        started.set_value();
        go.wait();
        return [&] { landed.push_back("final 1"); };
    });
    started.get_future().wait();
    for (const char* name : {"prepare a", "prepare b"})
        work.postBackground([&, name] {
            std::lock_guard lock(backgroundMutex);
            background.push_back(name);
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !landed.empty(); }, 10000));
    work.postAnswered([&] { landed.push_back("cached 2"); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return landed.size() == 2; }, 10000));
    // Nothing ran in the background while the request held the worker.
    {
        std::lock_guard lock(backgroundMutex);
        EXPECT_TRUE(background.empty());
    }
    work.post([&]() -> LatestWork::Completion { return [&] { landed.push_back("final 3"); }; });
    letGo.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !work.busy(); }, 10000));
    // Request 1 was replaced by the cached answer: its result never lands.
    EXPECT_EQ(landed, (std::vector<std::string>{"sketch 1", "cached 2", "final 3"}));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard lock(backgroundMutex);
            return background.size() == 2;
        },
        10000));
    EXPECT_EQ(background, (std::vector<std::string>{"prepare a", "prepare b"}));

    // Cleared background jobs never run.
    std::promise<void> busyStarted, busyGo;
    work.postBackground([&] {
        busyStarted.set_value();
        busyGo.get_future().wait();
    });
    busyStarted.get_future().wait();
    work.postBackground([&] { background.push_back("dropped"); });
    work.clearBackground();
    busyGo.set_value();
    work.cancelAndWait();
    EXPECT_EQ(background.size(), 2u);
}

// A long background job sees a request waiting behind it, and stops early
// for it; with nothing asked it sees none.
TEST(LatestWork, BackgroundJobsSeeARequestWaiting) {
    LatestWork work(nullptr, LatestWork::Delivery::NewestOnly);
    std::atomic<bool> sawNone{false}, stoppedForIt{false};
    std::promise<void> started;
    work.postBackground([&] {
        sawNone = !work.requestWaiting();
        started.set_value();
        // As a prefetch's decoding asks now and then.
        while (!work.requestWaiting()) std::this_thread::yield();
        stoppedForIt = true;
    });
    started.get_future().wait();
    bool landed = false;
    work.post([&]() -> LatestWork::Completion {
        // Taken by the worker: no longer waiting.
        EXPECT_FALSE(work.requestWaiting());
        return [&] { landed = true; };
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return landed; }, 10000));
    EXPECT_TRUE(sawNone);
    EXPECT_TRUE(stoppedForIt);
}

} // namespace
} // namespace tavorn
