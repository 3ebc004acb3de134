/*
 * Runs timers and posted functions on the shared SimClock, and only when the test drives it.
 * Timers live in timers_ as shared_ptrs that are also handed back as tokens. They are ordered by
 * due time and then by sequence, and each one is fired by setting the clock to its due time.
 * advance alternates between draining posted work and firing the earliest timer within the target.
 * runUntilIdle repeats advance up to each pending one-shot. countCallback caps the number of
 * callbacks at one virtual moment.
 */
#include "platform/sim/SimScheduler.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace kovrel {

struct SimScheduler::Timer : TimerToken {
    std::chrono::nanoseconds due{};
    std::chrono::nanoseconds interval{};  // zero for a one-shot
    std::uint64_t sequence = 0;
    std::function<void()> fn;
    bool cancelled = false;
    bool fired = false;
    bool running = false;

    // A token may outlive the scheduler; cancel only marks the timer, and prune later removes it
    // from timers_.
    void cancel() override {
        cancelled = true;
        // Dropping the callback releases what it captured; not while it runs, which would destroy
        // the captures under its own feet (the scheduler drops it once the call returns).
        if (!running) {
            fn = nullptr;
        }
    }
    // A one-shot is inactive once fired, even while its own callback is still running.
    bool isActive() const override { return !cancelled && !fired; }
};

SimScheduler::SimScheduler(SimClock& clock) : clock_(clock) {}

SimScheduler::~SimScheduler() {
    // Cancelling releases the callbacks' captures even for tokens that tests still hold.
    for (const auto& timer : timers_) {
        timer->cancel();
    }
}

std::shared_ptr<SimScheduler::Timer> SimScheduler::start(std::chrono::nanoseconds delay,
                                                         std::chrono::nanoseconds interval,
                                                         std::function<void()> fn) {
    auto timer = std::make_shared<Timer>();
    // A negative delay is clamped to zero, so the timer falls due at once.
    timer->due = clock_.now() + std::max(delay, std::chrono::nanoseconds::zero());
    timer->interval = interval;
    // Sequence breaks ties between timers due at the same moment, in start order.
    timer->sequence = nextSequence_++;
    timer->fn = std::move(fn);
    timers_.push_back(timer);
    return timer;
}

std::shared_ptr<TimerToken> SimScheduler::after(std::chrono::nanoseconds delay, std::function<void()> fn) {
    return start(delay, std::chrono::nanoseconds::zero(), std::move(fn));
}

std::shared_ptr<TimerToken> SimScheduler::every(std::chrono::nanoseconds interval, std::function<void()> fn) {
    // The interval is never below minimumInterval and is used for the first delay too. For
    // example, every(100ms) started at time 0 falls due at 100, then 200.
    const auto effective = std::max(interval, minimumInterval);
    return start(effective, effective, std::move(fn));
}

void SimScheduler::post(std::function<void()> fn) {
    if (!fn) return;
    // Posting takes the lock because another thread may post.
    const std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(fn));
}

void SimScheduler::atEndOfTurn(std::function<void()> fn) {
    // Not locked: end-of-turn work is only added on the test's thread.
    if (fn) endOfTurn_.push_back(std::move(fn));
}

std::size_t SimScheduler::postedCount() const {
    const std::lock_guard lock(postedMutex_);
    return posted_.size();
}

std::function<void()> SimScheduler::takePosted() {
    const std::lock_guard lock(postedMutex_);
    if (posted_.empty()) return nullptr;
    auto fn = std::move(posted_.front());
    posted_.pop_front();
    return fn;
}

void SimScheduler::countCallback() {
    // The count restarts whenever virtual time has moved since the last callback.
    if (clock_.now() != countedInstant_) {
        countedInstant_ = clock_.now();
        callbacksAtInstant_ = 0;
    }
    if (++callbacksAtInstant_ > callbackLimit) {
        throw std::runtime_error("SimScheduler: callbacks keep scheduling more work at the same moment");
    }
}

std::size_t SimScheduler::runPosted() {
    // Each top-level drive starts with a fresh count.
    callbacksAtInstant_ = 0;
    return drainPosted();
}

std::size_t SimScheduler::drainPosted() {
    std::size_t count = 0;
    for (;;) {
        // One turn: what was posted before it began, then its end.
        for (std::size_t waiting = postedCount(); waiting > 0; --waiting) {
            auto fn = takePosted();
            if (!fn) break;
            countCallback();
            ++count;
            fn();
        }
        // Swapped out first, so end-of-turn work added by these callbacks belongs to the next
        // turn.
        std::vector<std::function<void()>> ending = std::exchange(endOfTurn_, {});
        for (std::function<void()>& fn : ending) {
            countCallback();
            fn();
        }
        if (postedCount() == 0 && endOfTurn_.empty()) return count;
    }
}

std::shared_ptr<SimScheduler::Timer> SimScheduler::earliestDue(std::optional<std::chrono::nanoseconds> limit,
                                                               bool oneShotOnly) const {
    std::shared_ptr<Timer> best;
    for (const auto& timer : timers_) {
        // Skips inactive timers, timers due after the limit, and repeating timers when only
        // one-shots are wanted.
        if (!timer->isActive() || (limit && timer->due > *limit) ||
            (oneShotOnly && timer->interval != std::chrono::nanoseconds::zero())) {
            continue;
        }
        if (!best || timer->due < best->due ||
            (timer->due == best->due && timer->sequence < best->sequence)) {
            best = timer;
        }
    }
    return best;
}

void SimScheduler::fire(const std::shared_ptr<Timer>& timer) {
    // The clock moves forward to the due time but never back.
    if (timer->due > clock_.now()) {
        clock_.set(timer->due);
    }
    countCallback();
    if (timer->interval == std::chrono::nanoseconds::zero()) {
        // Marked as fired or rescheduled before the call, so a callback that inspects or cancels
        // its own token sees the new state.
        timer->fired = true;
    } else {
        // The next run keeps to the original rhythm; it also gets a fresh place behind timers
        // started meanwhile for the same moment.
        timer->due += timer->interval;
        timer->sequence = nextSequence_++;
    }
    // While running is set, cancel and prune leave fn alone, so its captures survive the call.
    timer->running = true;
    try {
        timer->fn();
    } catch (...) {
        // Even when the callback throws, the flag is cleared and the timer pruned before the
        // exception propagates.
        timer->running = false;
        prune();
        throw;
    }
    timer->running = false;
    prune();
}

void SimScheduler::prune() {
    for (const auto& timer : timers_) {
        if (!timer->isActive() && !timer->running) {
            // Other tokens may still hold the timer, so its callback is released here rather than
            // when the last pointer goes.
            timer->fn = nullptr;
        }
    }
    std::erase_if(timers_, [](const auto& timer) { return !timer->isActive() && !timer->running; });
}

void SimScheduler::advance(std::chrono::nanoseconds step) {
    if (step < std::chrono::nanoseconds::zero()) {
        throw std::invalid_argument("SimScheduler::advance: negative step");
    }
    // Fixed before the loop, so timers started during the step count when they fall within it.
    const auto target = clock_.now() + step;
    callbacksAtInstant_ = 0;
    for (;;) {
        // Posted functions run before each timer. For example, with a 10ms step and timers due at
        // 3 and 7, the order is: drain, fire 3, drain, fire 7, drain, then the clock is set to 10.
        drainPosted();
        auto timer = earliestDue(target, false);
        if (!timer) {
            break;
        }
        fire(timer);
    }
    // If a timer had already moved the clock past the target, it is left there.
    if (clock_.now() < target) {
        clock_.set(target);
    }
}

void SimScheduler::runUntilIdle() {
    std::size_t oneShots = 0;
    for (;;) {
        callbacksAtInstant_ = 0;
        drainPosted();
        auto next = earliestDue(std::nullopt, true);
        if (!next) {
            break;
        }
        // Counts one-shots across the whole call, not per moment.
        if (++oneShots > callbackLimit) {
            throw std::runtime_error("SimScheduler: one-shot timers keep starting more without end");
        }
        // advance runs the one-shot together with everything due before it, in time order.
        advance(std::max(next->due - clock_.now(), std::chrono::nanoseconds::zero()));
    }
}

std::size_t SimScheduler::activeTimerCount() const {
    return static_cast<std::size_t>(
        std::count_if(timers_.begin(), timers_.end(), [](const auto& timer) { return timer->isActive(); }));
}

std::optional<std::chrono::nanoseconds> SimScheduler::nextDueTime() const {
    auto timer = earliestDue(std::nullopt, false);
    if (!timer) {
        return std::nullopt;
    }
    return timer->due;
}

}  // namespace kovrel
