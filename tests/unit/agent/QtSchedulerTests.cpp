#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/qt/QtScheduler.h"

using namespace std::chrono_literals;

// These drive the real Qt timers, so they wait on the event loop for a few milliseconds; everything
// else uses SimScheduler.
namespace kovrel {
namespace {

constexpr int waitLimitMs = 2000;

TEST(QtSchedulerTest, OneShotsFireOnceInDelayOrderNeverEarlyAndNotAfterCancel) {
    QtScheduler scheduler;
    std::vector<std::string> calls;
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 firstAtMs = -1;
    scheduler.after(30ms, [&] { calls.push_back("later"); });
    scheduler.after(10ms, [&] {
        firstAtMs = elapsed.elapsed();
        calls.push_back("sooner");
    });
    auto cancelled = scheduler.after(5ms, [&] { calls.push_back("cancelled"); });
    cancelled->cancel();
    auto fired = scheduler.after(1ms, [] {});  // handle kept: becomes inactive once fired

    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 2; }, waitLimitMs));
    EXPECT_EQ(calls, (std::vector<std::string>{"sooner", "later"}));
    EXPECT_GE(firstAtMs, 10);
    EXPECT_FALSE(cancelled->isActive());
    EXPECT_FALSE(fired->isActive());
}

// A delay longer than one QTimer can count runs as a chain of stretches: shown with 5 ms stretches.
TEST(QtSchedulerTest, DelaysLongerThanOneTimerCanCountAreChainedNotCutShort) {
    QtScheduler scheduler(5ms);
    QElapsedTimer elapsed;
    elapsed.start();
    qint64 oneShotAt = -1;
    std::vector<qint64> ticks;
    scheduler.after(23ms, [&] { oneShotAt = elapsed.elapsed(); });
    auto ticker = scheduler.every(12ms, [&] { ticks.push_back(elapsed.elapsed()); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return oneShotAt >= 0 && ticks.size() >= 3; }, waitLimitMs));
    ticker->cancel();
    EXPECT_GE(oneShotAt, 23);
    EXPECT_GE(ticks[0], 12);
    EXPECT_GE(ticks[2], 36);
}

TEST(QtSchedulerTest, PostRunsAfterTheCurrentCallInPostingOrder) {
    QtScheduler scheduler;
    std::vector<std::string> calls;
    scheduler.post([&] { calls.push_back("first"); });
    scheduler.post([&] { calls.push_back("second"); });
    calls.push_back("caller");
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 3; }, waitLimitMs));
    EXPECT_EQ(calls, (std::vector<std::string>{"caller", "first", "second"}));
}

TEST(QtSchedulerTest, PostFromAWorkerThreadRunsOnTheMainThreadInPostingOrder) {
    QtScheduler scheduler;
    constexpr int count = 2000;
    std::vector<int> seen;
    bool allOnMain = true;
    const auto mainThread = std::this_thread::get_id();
    std::thread worker([&] {
        for (int i = 0; i < count; ++i) {
            scheduler.post([&, i] {
                allOnMain = allOnMain && std::this_thread::get_id() == mainThread;
                seen.push_back(i);
            });
        }
    });
    worker.join();
    ASSERT_TRUE(QTest::qWaitFor([&] { return seen.size() == count; }, waitLimitMs));
    EXPECT_TRUE(allOnMain);
    for (int i = 0; i < count; ++i) ASSERT_EQ(seen[i], i);
}

TEST(QtSchedulerTest, RepeatingTimerRunsUntilCancelledFromInsideAndDroppedHandlesStillFire) {
    QtScheduler scheduler;
    int ticks = 0;
    std::shared_ptr<TimerToken> token;
    token = scheduler.every(2ms, [&] {
        if (++ticks == 3) {
            token->cancel();
        }
    });
    bool droppedFired = false;
    scheduler.after(5ms, [&] { droppedFired = true; });  // handle dropped at once

    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks == 3 && droppedFired; }, waitLimitMs));
    QTest::qWait(10);  // room for a fourth tick, which must not come
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(token->isActive());
}

// The end of a turn comes once the loop has handled what it had at hand, ahead of what was posted meanwhile
// (posted calls wait for the loop's next turn); work scheduled from there runs at the end of the next turn,
// the loop not sleeping in between.
TEST(QtSchedulerTest, EndOfTurnComesBeforeTheNextTurnAndChainsWithoutSleeping) {
    QtScheduler scheduler;
    std::vector<std::string> calls;
    QEventLoop loop;
    scheduler.post([&] {
        scheduler.post([&] { calls.push_back("posted"); });
        scheduler.atEndOfTurn([&] {
            calls.push_back("end");
            scheduler.atEndOfTurn([&] {
                calls.push_back("next end");
                // Nothing posted or due any more: only the waiting work keeps the loop from sleeping.
                scheduler.atEndOfTurn([&] {
                    calls.push_back("last end");
                    loop.quit();
                });
            });
        });
        scheduler.atEndOfTurn([&] { calls.push_back("second end"); });
        calls.push_back("caller");
    });
    QTimer::singleShot(waitLimitMs, &loop, &QEventLoop::quit);  // only if the chain stalls
    loop.exec();
    EXPECT_EQ(calls,
              (std::vector<std::string>{"caller", "end", "second end", "posted", "next end", "last end"}));
}

// Where the loop is only asked for the events at hand and never about to wait, the work runs all the same.
TEST(QtSchedulerTest, EndOfTurnRunsWhereTheLoopIsNeverAboutToWait) {
    QtScheduler scheduler;
    bool ran = false;
    scheduler.atEndOfTurn([&] { ran = true; });
    for (int i = 0; i < 10 && !ran; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_TRUE(ran);
}

TEST(QtSchedulerTest, DestroyingTheSchedulerStopsItsTimersAndPostedCalls) {
    bool called = false;
    std::shared_ptr<TimerToken> token;
    {
        QtScheduler scheduler;
        token = scheduler.after(1ms, [&] { called = true; });
        scheduler.post([&] { called = true; });
        scheduler.atEndOfTurn([&] { called = true; });
    }
    QTest::qWait(10);
    EXPECT_FALSE(called);
    EXPECT_FALSE(token->isActive());
    token->cancel();  // harmless after the scheduler is gone
}

}  // namespace
}  // namespace kovrel
