// The effects window's queue of operations: order, waiting, dropping.
#include "effects/step_queue.h"

#include "support/gate.h"
#include "support/wait_for.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>

namespace tavorn {
namespace {

TEST(StepQueue, StepsWaitForABackgroundComputationAndKeepTheirOrder) {
    StepQueue q;
    test::Gate computation; // the steps below arrive while it runs
    QStringList log;
    int idles = 0;
    QObject::connect(&q, &StepQueue::idle, [&] { ++idles; });
    // The queue is idle, so post runs this step before it returns and "resize" is logged already.
    // The closed gate then holds back "resized" and the two steps posted below.
    q.post([&] {
        log << "resize";
        q.runInBackground(computation.passage(), [&] { log << "resized"; });
    });
    q.post([&] { log << "invert"; });
    q.post([&] { log << "conclude"; });
    EXPECT_TRUE(q.busy());
    EXPECT_EQ(log, QStringList{"resize"});
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QCoreApplication::processEvents();
    EXPECT_EQ(log, QStringList{"resize"}) << "a step ran before the computation ended";
    computation.open();
    TAVORN_WAIT_FOR(!q.busy(), 10000);
    EXPECT_EQ(log, (QStringList{"resize", "resized", "invert", "conclude"}));
    // One idle signal stands for the whole chain: three steps and a completion ran, and the queue
    // emptied once.
    EXPECT_EQ(idles, 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Idle, a step runs at once.
    q.post([&] { log << "now"; });
    EXPECT_EQ(log.last(), QStringLiteral("now"));
}

TEST(StepQueue, ClearDropsWaitingStepsAndTheRunningCompletion) {
    StepQueue q;
    test::Gate computation;
    QStringList log;
    q.post([&] { q.runInBackground(computation.passage(), [&] { log << "resized"; }); });
    q.post([&] { log << "invert"; });
    // clear drops "resized" and "invert", but the computation is still held at the gate, so the
    // queue stays busy and the next step has to wait.
    q.clear();
    q.post([&] { log << "after"; }); // waits for the dropped computation, then runs
    QCoreApplication::processEvents();
    EXPECT_TRUE(log.isEmpty());
    computation.open();
    TAVORN_WAIT_FOR(!q.busy(), 10000);
    EXPECT_EQ(log, QStringList{"after"});
}

TEST(StepQueue, AThrowingStepLeavesTheQueueUsable) {
    StepQueue q;
    QStringList log;
    // An idle queue runs the step inside post, so the exception reaches the caller. The queue must
    // leave its busy state on that path too, or "next" would be queued and not logged.
    EXPECT_THROW(q.post([] { throw std::runtime_error("x"); }), std::runtime_error);
    EXPECT_FALSE(q.busy());
    q.post([&] { log << "next"; });
    EXPECT_EQ(log, QStringList{"next"});
}

} // namespace
} // namespace tavorn
