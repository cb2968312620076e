// The effects window's queue of operations: order, waiting, dropping.
#include "effects/step_queue.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace tavorn {
namespace {

#define WAIT_IDLE(q) ASSERT_TRUE(QTest::qWaitFor([&] { return !(q).busy(); }, 10000))

// A computation long enough for the steps posted after it to arrive meanwhile.
void slowWork() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

TEST(StepQueue, StepsWaitForABackgroundComputationAndKeepTheirOrder) {
    StepQueue q;
    QStringList log;
    int idles = 0;
    QObject::connect(&q, &StepQueue::idle, [&] { ++idles; });
    q.post([&] {
        log << "resize";
        q.runInBackground([&] { slowWork(); }, [&] { log << "resized"; });
    });
    q.post([&] { log << "invert"; });
    q.post([&] { log << "conclude"; });
    EXPECT_TRUE(q.busy());
    EXPECT_EQ(log, QStringList{"resize"});
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    WAIT_IDLE(q);
    EXPECT_EQ(log, (QStringList{"resize", "resized", "invert", "conclude"}));
    EXPECT_EQ(idles, 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Idle, a step runs at once.
    q.post([&] { log << "now"; });
    EXPECT_EQ(log.last(), QStringLiteral("now"));
}

TEST(StepQueue, ClearDropsWaitingStepsAndTheRunningCompletion) {
    StepQueue q;
    QStringList log;
    q.post([&] { q.runInBackground([] { slowWork(); }, [&] { log << "resized"; }); });
    q.post([&] { log << "invert"; });
    q.clear();
    q.post([&] { log << "after"; }); // waits for the dropped computation, then runs
    EXPECT_TRUE(log.isEmpty());
    WAIT_IDLE(q);
    EXPECT_EQ(log, QStringList{"after"});
}

TEST(StepQueue, AThrowingStepLeavesTheQueueUsable) {
    StepQueue q;
    QStringList log;
    EXPECT_THROW(q.post([] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_FALSE(q.busy());
    q.post([&] { log << "next"; });
    EXPECT_EQ(log, QStringList{"next"});
}

} // namespace
} // namespace tavorn
