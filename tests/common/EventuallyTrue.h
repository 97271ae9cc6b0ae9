#pragma once
// Waiting, under GoogleTest, until a condition holds while the event loop runs.
//
// QtTest's QTRY_VERIFY and QTRY_COMPARE report a failure to QtTest's own
// result log and return: a GoogleTest program never reads that log, so a
// condition that never came true would pass. These wait the same way (events
// served, the condition checked every few milliseconds, a generous bound) and
// fail the GoogleTest test when the bound passes.
#include <QTest>

#include <gtest/gtest.h>

#define VOX_TRY_VERIFY(expr, timeoutMs) \
    ASSERT_TRUE(QTest::qWaitFor([&] { return bool(expr); }, (timeoutMs))) << "never true: " #expr

#define VOX_TRY_COMPARE(actual, expected, timeoutMs)                                  \
    do {                                                                              \
        (void)QTest::qWaitFor([&] { return (actual) == (expected); }, (timeoutMs)); \
        ASSERT_EQ((actual), (expected));                                              \
    } while (0)
