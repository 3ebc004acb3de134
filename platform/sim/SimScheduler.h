#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/Scheduler.h"
#include "platform/sim/SimClock.h"

namespace kovrel {

// A scheduler on virtual time for tests. Nothing runs on its own: the test drives it with runPosted,
// advance or runUntilIdle, and the SimClock it shares moves with it. Timers due at the same moment run
// in the order they were started; posted functions run before any timer whenever the test drives it,
// as a real event loop handles posted events before it next waits.
//
// A turn of the loop, as the test drives it, handles the functions posted before it began and then ends:
// the functions scheduled for the end of the turn run. Whatever these schedule for the end of a turn, or
// post, belongs to the next turn, which follows without waiting.
class SimScheduler : public Scheduler {
public:
    explicit SimScheduler(SimClock& clock);
    ~SimScheduler() override;

    std::shared_ptr<TimerToken> after(std::chrono::nanoseconds delay, std::function<void()> fn) override;
    std::shared_ptr<TimerToken> every(std::chrono::nanoseconds interval, std::function<void()> fn) override;
    void post(std::function<void()> fn) override;
    void atEndOfTurn(std::function<void()> fn) override;

    // Runs turns of the loop until nothing is posted or waits for the end of a turn. Returns how many
    // posted functions ran.
    std::size_t runPosted();

    // Moves time forward by `step`, running posted functions and, in time order, every timer that falls
    // due within the step, including timers started during the step. The clock ends at the old time plus
    // `step` (or later, if something moved it further). A negative step throws std::invalid_argument.
    void advance(std::chrono::nanoseconds step);

    // Runs posted functions and moves time to each pending one-shot timer in turn until neither is left.
    // Repeating timers run as time passes them but do not keep it going.
    void runUntilIdle();

    // Timers that are still active, and how many functions wait to be posted.
    std::size_t activeTimerCount() const;
    std::size_t postedCount() const;
    // How many functions wait for the end of the turn.
    std::size_t endOfTurnCount() const { return endOfTurn_.size(); }
    // When the next active timer falls due, if any.
    std::optional<std::chrono::nanoseconds> nextDueTime() const;

    SimClock& clock() { return clock_; }

    // Driving the scheduler stops with std::runtime_error after this many callbacks at one virtual
    // moment, or this many one-shots in one runUntilIdle, so that work that keeps rescheduling itself
    // fails the test instead of hanging it.
    static constexpr std::size_t callbackLimit = 100'000;

private:
    struct Timer;

    std::shared_ptr<Timer> start(std::chrono::nanoseconds delay, std::chrono::nanoseconds interval,
                                 std::function<void()> fn);
    std::shared_ptr<Timer> earliestDue(std::optional<std::chrono::nanoseconds> limit, bool oneShotOnly) const;
    void fire(const std::shared_ptr<Timer>& timer);
    void prune();
    // The oldest posted function, or an empty one when none waits.
    std::function<void()> takePosted();
    std::size_t drainPosted();
    void countCallback();

    SimClock& clock_;
    std::vector<std::shared_ptr<Timer>> timers_;
    // post() is the one call a worker thread may make; everything else stays on the test's thread.
    mutable std::mutex postedMutex_;
    std::deque<std::function<void()>> posted_;
    std::vector<std::function<void()>> endOfTurn_;
    std::uint64_t nextSequence_ = 0;
    std::chrono::nanoseconds countedInstant_{-1};
    std::size_t callbacksAtInstant_ = 0;
};

}  // namespace kovrel
