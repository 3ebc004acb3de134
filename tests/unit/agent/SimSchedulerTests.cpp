/*
 * Checks that SimScheduler, driven by a SimClock it shares with the fixture, runs one-shot timers,
 * repeating timers, posted functions and end-of-turn work in a fixed order as simulated time
 * moves. Each test queues work with after, every, post or atEndOfTurn. It then drives that work
 * with advance, runPosted or runUntilIdle, and queued work runs only inside those drive calls.
 * Callbacks append names to calls and times since start, so the expected order and times can be
 * compared as whole vectors. Cancellation, release of captured state, posting from other threads
 * and rejected time inputs are covered too.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/sim/SimScheduler.h"

using namespace std::chrono_literals;

namespace kovrel {
namespace {

class SimSchedulerTest : public ::testing::Test {
protected:
    // Time since the fixture was built, so expectations read as 1s, 2s and so on instead of
    // absolute clock values.
    std::chrono::nanoseconds elapsed() const { return clock.now() - start; }

    SimClock clock;
    SimScheduler scheduler{clock};
    // Declared after clock, so the clock is constructed first and this snapshot is the scheduler's
    // zero point.
    const std::chrono::nanoseconds start = clock.now();
    std::vector<std::string> calls;
};

TEST_F(SimSchedulerTest, RunsTimersInDueOrderTiesInStartOrderAtTheirDueTime) {
    std::vector<std::chrono::nanoseconds> seenAt;
    auto record = [&](std::string name) {
        return [&, name] {
            calls.push_back(name);
            seenAt.push_back(elapsed());
        };
    };
    scheduler.after(3s, record("c"));
    scheduler.after(1s, record("a1"));
    scheduler.after(1s, record("a2"));
    scheduler.after(2s, record("b"));

    // 999ms stops 1ms short of the earliest due time, so even the 1s timers must stay silent.
    scheduler.advance(999ms);
    EXPECT_TRUE(calls.empty()) << "a timer must never fire early";

    // 999ms plus 2001ms reaches exactly 3s, so the 3s timer falls on the window's edge and must
    // still run, with the clock left at 3s rather than stepping past.
    scheduler.advance(2001ms);
    EXPECT_EQ(calls, (std::vector<std::string>{"a1", "a2", "b", "c"}));
    EXPECT_EQ(seenAt, (std::vector<std::chrono::nanoseconds>{1s, 1s, 2s, 3s}));
    EXPECT_EQ(elapsed(), 3s);
}

TEST_F(SimSchedulerTest, TimersStartedDuringAdvanceRunWhenTheyFallInsideTheWindow) {
    scheduler.after(1s, [&] {
        calls.push_back("first");
        // Started at 1s: due at 1.5s, inside the 2s window, so it runs in this same advance.
        scheduler.after(500ms, [&] { calls.push_back("inside"); });
        // Due at 6s, beyond the window; it stays queued, which the nextDueTime check below shows.
        scheduler.after(5s, [&] { calls.push_back("outside"); });
        // A zero delay is due at once (1s), so it runs before "inside" at 1.5s.
        scheduler.after(0s, [&] { calls.push_back("zero"); });
    });
    scheduler.advance(2s);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "zero", "inside"}));
    EXPECT_EQ(elapsed(), 2s);
    EXPECT_EQ(scheduler.nextDueTime(), start + 6s);
}

TEST_F(SimSchedulerTest, PostedFunctionsRunInOrderOnlyWhenDrivenAndBeforeLaterTimers) {
    scheduler.after(1s, [&] {
        calls.push_back("timer1");
        // Posted from a timer, it runs before timer2 even though timer2 is due at the same moment.
        scheduler.post([&] { calls.push_back("posted by timer1"); });
    });
    scheduler.after(1s, [&] { calls.push_back("timer2"); });
    scheduler.post([&] {
        calls.push_back("p1");
        // Posted while the queue drains, it still runs in the same drain, ahead of any timer.
        scheduler.post([&] { calls.push_back("p3"); });
    });
    scheduler.post([&] { calls.push_back("p2"); });
    EXPECT_TRUE(calls.empty()) << "post never runs inside the call that posts";

    scheduler.advance(1s);
    EXPECT_EQ(calls, (std::vector<std::string>{"p1", "p2", "p3", "timer1", "posted by timer1", "timer2"}));
}

TEST_F(SimSchedulerTest, RepeatingTimerKeepsItsRhythmUntilCancelledEvenFromInsideItself) {
    std::shared_ptr<TimerToken> token;
    std::vector<std::chrono::nanoseconds> seenAt;
    // The callback needs the token to cancel itself, so the shared_ptr is declared first and
    // captured by reference.
    token = scheduler.every(1s, [&] {
        seenAt.push_back(elapsed());
        if (seenAt.size() == 3) {
            token->cancel();
        }
    });
    EXPECT_TRUE(token->isActive());
    // Ten seconds would allow ten firings; the cancel on the third call leaves only 1s, 2s and 3s.
    scheduler.advance(10s);
    EXPECT_EQ(seenAt, (std::vector<std::chrono::nanoseconds>{1s, 2s, 3s}));
    EXPECT_FALSE(token->isActive());
    EXPECT_EQ(scheduler.activeTimerCount(), 0u);
}

TEST_F(SimSchedulerTest, ZeroIntervalIsRaisedToTheMinimum) {
    int count = 0;
    scheduler.every(0s, [&] { ++count; });
    scheduler.advance(10ms);
    // Ten runs in 10ms means an interval of 0s becomes 1ms.
    EXPECT_EQ(count, 10);
}

TEST_F(SimSchedulerTest, CancelStopsAOneShotAndDroppingTheHandleDoesNot) {
    auto fired = scheduler.after(500ms, [&] { calls.push_back("fired"); });
    auto cancelled = scheduler.after(1s, [&] { calls.push_back("cancelled"); });
    // The returned handle is discarded here, yet the timer still fires.
    scheduler.after(1s, [&] { calls.push_back("dropped handle"); });
    // A timer cancelled by another that runs just before it, at the same moment, stays silent.
    std::shared_ptr<TimerToken> victim;
    // Both are due at 2s and run in start order, so this cancel lands before the victim's turn.
    scheduler.after(2s, [&] { victim->cancel(); });
    victim = scheduler.after(2s, [&] { calls.push_back("cancelled at the same moment"); });
    cancelled->cancel();

    scheduler.advance(3s);
    EXPECT_EQ(calls, (std::vector<std::string>{"fired", "dropped handle"}));
    EXPECT_FALSE(fired->isActive()) << "a fired one-shot is no longer active";
    // Cancelling an already fired one-shot must not throw or change anything.
    fired->cancel();  // harmless after firing
    EXPECT_FALSE(cancelled->isActive());
    EXPECT_FALSE(victim->isActive());
}

TEST_F(SimSchedulerTest, CancellingReleasesWhatTheCallbackCaptured) {
    auto captured = std::make_shared<int>(1);
    std::weak_ptr<int> watch = captured;
    // The lambda holds the only other owner of the int, so the weak_ptr expires only when the
    // scheduler drops the callback.
    auto token = scheduler.every(1s, [captured] {});
    captured.reset();
    EXPECT_FALSE(watch.expired());
    token->cancel();
    EXPECT_TRUE(watch.expired());

    // Cancelled from inside: released once the call has returned.
    auto again = std::make_shared<int>(2);
    watch = again;
    std::shared_ptr<TimerToken> self;
    // The timer cancels itself mid-call, so its captured copy can be released only after the call
    // returns.
    self = scheduler.after(1s, [again, &self] { self->cancel(); });
    again.reset();
    scheduler.advance(1s);
    EXPECT_TRUE(watch.expired());
}

TEST_F(SimSchedulerTest, RunUntilIdleFollowsChainsOfOneShotsAndLeavesRepeatingTimersRunning) {
    int ticks = 0;
    // Fires at 1s, 2s, 3s and 4s before the chain ends at 4.5s, hence four ticks.
    auto ticker = scheduler.every(1s, [&] { ++ticks; });
    scheduler.after(2500ms, [&] {
        calls.push_back("first");
        // Started at 2.5s and due at 4.5s. runUntilIdle follows it, then stops because only the
        // repeating ticker remains.
        scheduler.after(2s, [&] { calls.push_back("second"); });
    });
    scheduler.post([&] { calls.push_back("posted"); });

    scheduler.runUntilIdle();
    EXPECT_EQ(calls, (std::vector<std::string>{"posted", "first", "second"}));
    EXPECT_EQ(elapsed(), 4500ms);
    EXPECT_EQ(ticks, 4);
    EXPECT_TRUE(ticker->isActive());
}

TEST_F(SimSchedulerTest, RunPostedReportsHowManyRan) {
    scheduler.post([] {});
    // This one posts another while the queue drains, so 2 queued become 3 run.
    scheduler.post([&] { scheduler.post([] {}); });
    EXPECT_EQ(scheduler.postedCount(), 2u);
    EXPECT_EQ(scheduler.runPosted(), 3u);
    EXPECT_EQ(scheduler.postedCount(), 0u);
}

// As on the real loop: the end of a turn comes after what was posted before the turn began, ahead of what
// was posted meanwhile and of any timer; work scheduled from there ends the next turn.
TEST_F(SimSchedulerTest, EndOfTurnComesBeforeTheNextTurnAndItsTimers) {
    // Due at once, but timers come only after all posted work and end-of-turn work queued ahead of
    // them.
    scheduler.after(0s, [&] { calls.push_back("timer"); });
    scheduler.post([&] {
        scheduler.post([&] { calls.push_back("posted"); });
        // Queued during the posted turn: it runs right after that turn, before "posted". Its own
        // nested atEndOfTurn belongs to the turn that "posted" starts, so "next end" follows
        // "posted".
        scheduler.atEndOfTurn([&] {
            calls.push_back("end");
            scheduler.atEndOfTurn([&] { calls.push_back("next end"); });
        });
        scheduler.atEndOfTurn([&] { calls.push_back("second end"); });
        calls.push_back("caller");
    });
    EXPECT_EQ(scheduler.endOfTurnCount(), 0u);

    scheduler.advance(0s);

    EXPECT_EQ(calls,
              (std::vector<std::string>{"caller", "end", "second end", "posted", "next end", "timer"}));
    EXPECT_EQ(scheduler.endOfTurnCount(), 0u);
}

// Workers post while the test's thread drains; under the sanitizer build this also shows no data race
// on the queue (ASan catches the torn deque a race leaves).
TEST_F(SimSchedulerTest, PostIsSafeFromOtherThreadsWhileTheTestDrives) {
    // Three workers post 5000 each, so the drain must count 15000 runs before joining.
    constexpr int perWorker = 5000;
    int ran = 0;
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&] {
            for (int i = 0; i < perWorker; ++i) scheduler.post([&] { ++ran; });
        });
    }
    // runPosted may return 0 while the workers lag, so the loop keeps draining until every post
    // has run.
    std::size_t drained = 0;
    while (drained < 3 * perWorker) drained += scheduler.runPosted();
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(drained, 3u * perWorker);
    EXPECT_EQ(ran, 3 * perWorker);
}

TEST_F(SimSchedulerTest, EndlessRescheduleAtNoDelayFailsInsteadOfHanging) {
    // Each run schedules another at zero delay, so time never moves. advance must throw
    // std::runtime_error instead of looping forever.
    std::function<void()> again = [&] { scheduler.after(0s, again); };
    scheduler.after(0s, again);
    EXPECT_THROW(scheduler.advance(1s), std::runtime_error);
}

TEST_F(SimSchedulerTest, ClockMovedDirectlyRunsOverdueTimersOnTheNextDrive) {
    scheduler.after(1s, [&] { calls.push_back("overdue"); });
    // Moving the clock directly does not run the timer; it waits for the next drive call.
    clock.advance(5s);
    EXPECT_TRUE(calls.empty());
    scheduler.advance(0s);
    EXPECT_EQ(calls, (std::vector<std::string>{"overdue"}));
    EXPECT_EQ(elapsed(), 5s) << "time never goes back to an overdue timer";
    // Setting the clock back before start, or advancing by a negative amount, throws
    // std::invalid_argument.
    EXPECT_THROW(clock.set(start), std::invalid_argument);
    EXPECT_THROW(scheduler.advance(-1s), std::invalid_argument);
}

}  // namespace
}  // namespace kovrel
