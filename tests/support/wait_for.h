#pragma once
// Waits (serving events) until a condition holds; a gtest failure naming the
// condition when it does not within `ms`. Qt's QTRY_ macros report through
// QTest and would pass silently under gtest.

#include <QTest>
#include <gtest/gtest.h>

#define TAVORN_WAIT_FOR(cond, ms) \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(cond); }, ms)) << "timed out waiting for: " #cond
#define TAVORN_WAIT_EQ(a, b) \
    do { \
        (void)QTest::qWaitFor([&] { return (a) == (b); }, 5000); /* the assert says what differs */ \
        ASSERT_EQ(a, b); \
    } while (0)
