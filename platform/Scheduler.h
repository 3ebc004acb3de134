#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kovrel {

// A timer started through the Scheduler. Shared between the caller and the scheduler: dropping the
// caller's handle does NOT cancel the timer (a fire-and-forget `after` still runs); call cancel().
// An object whose timer callbacks reach into it wraps them with its Lifetime's guard (see Lifetime.h),
// and cancels a repeating timer when it goes away so that it does not keep ticking for nothing.
class TimerToken {
public:
    virtual ~TimerToken() = default;

    // Stops the timer for good: once cancel() returns, the callback is never called again, also when
    // cancel() is called from inside that very callback. Idempotent; harmless after a one-shot has fired.
    virtual void cancel() = 0;

    // True while the callback can still be called: a one-shot that has neither fired nor been cancelled,
    // or a repeating timer that has not been cancelled.
    virtual bool isActive() const = 0;
};

// Deferred work on the main thread. Every callback runs on the main thread, never inside the call
// that scheduled it, and one at a time. Delays count on the monotonic clock. Apart from post(), call it
// from the main thread only.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Calls fn once, `delay` from now (a negative delay counts as zero). Never early.
    virtual std::shared_ptr<TimerToken> after(std::chrono::nanoseconds delay, std::function<void()> fn) = 0;

    // Calls fn every `interval`, the first time one interval from now, until cancelled. Intervals below
    // one millisecond are raised to one millisecond, so that a zero interval cannot starve the loop.
    virtual std::shared_ptr<TimerToken> every(std::chrono::nanoseconds interval,
                                              std::function<void()> fn) = 0;

    // Calls fn soon, after the current call has returned to the event loop. Posted functions run in the
    // order they were posted. Cannot be cancelled: guard fn where the target may go away.
    //
    // The one call that any thread may make: a worker thread hands its results back to the main thread
    // through it and through nothing else. The worker must be joined before the scheduler is destroyed.
    virtual void post(std::function<void()> fn) = 0;

    // Calls fn at the end of this turn of the event loop: once the loop has handled the events it had at
    // hand, before it waits for more. What several events of one turn leave to do thus runs together, and
    // costs no wake-up while the loop is running anyway. A function scheduled from inside such a call runs
    // at the end of the next turn, which then comes without waiting but after the loop has looked for new
    // events. Calls run in the order they were scheduled, never inside the call that scheduled them.
    // Main thread only.
    virtual void atEndOfTurn(std::function<void()> fn) = 0;

    static constexpr std::chrono::nanoseconds minimumInterval = std::chrono::milliseconds(1);
};

}  // namespace kovrel
