#pragma once

#include <QObject>
#include <chrono>
#include <climits>
#include <memory>

#include "platform/Scheduler.h"

namespace kovrel {

// The Scheduler on the Qt event loop of the thread that creates it (the main thread): precise QTimers
// for `after` and `every`, a queued call for `post`. Destroying the scheduler stops every timer and
// drops the posted calls that have not run yet.
class QtScheduler : public Scheduler {
public:
    // The longest interval one QTimer can count is an int of milliseconds (about 24.8 days); longer delays
    // run as a chain of stretches of at most `longestStretch`, so a long pause never fires early.
    explicit QtScheduler(std::chrono::milliseconds longestStretch = std::chrono::milliseconds(INT_MAX));
    ~QtScheduler() override;

    std::shared_ptr<TimerToken> after(std::chrono::nanoseconds delay, std::function<void()> fn) override;
    std::shared_ptr<TimerToken> every(std::chrono::nanoseconds interval, std::function<void()> fn) override;
    void post(std::function<void()> fn) override;

private:
    std::shared_ptr<TimerToken> start(std::chrono::nanoseconds delay, bool repeating,
                                      std::function<void()> fn);

    // Parent of the timers and receiver of the posted calls.
    std::unique_ptr<QObject> context_;
    std::chrono::milliseconds longestStretch_;
};

}  // namespace kovrel
