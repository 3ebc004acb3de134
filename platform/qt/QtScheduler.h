#pragma once

#include <QObject>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <vector>

#include "platform/Scheduler.h"

class QTimer;

namespace kovrel {

// The Scheduler on the Qt event loop of the thread that creates it (the main thread): precise QTimers
// for `after` and `every`, a queued call for `post`, and the event dispatcher's aboutToBlock for
// `atEndOfTurn`. Destroying the scheduler stops every timer and drops the calls that have not run yet.
class QtScheduler : public Scheduler {
public:
    // The longest interval one QTimer can count is an int of milliseconds (about 24.8 days); longer delays
    // run as a chain of stretches of at most `longestStretch`, so a long pause never fires early.
    explicit QtScheduler(std::chrono::milliseconds longestStretch = std::chrono::milliseconds(INT_MAX));
    ~QtScheduler() override;

    std::shared_ptr<TimerToken> after(std::chrono::nanoseconds delay, std::function<void()> fn) override;
    std::shared_ptr<TimerToken> every(std::chrono::nanoseconds interval, std::function<void()> fn) override;
    void post(std::function<void()> fn) override;
    void atEndOfTurn(std::function<void()> fn) override;

private:
    std::shared_ptr<TimerToken> start(std::chrono::nanoseconds delay, bool repeating,
                                      std::function<void()> fn);
    void endTurn();

    // Parent of the timers and receiver of the posted calls.
    std::unique_ptr<QObject> context_;
    std::chrono::milliseconds longestStretch_;
    // What waits for the end of the turn, what runs there now, and a zero timer that keeps the loop from
    // sleeping while work waits.
    std::vector<std::function<void()>> endOfTurn_;
    std::vector<std::function<void()>> ending_;
    QTimer* endOfTurnTimer_ = nullptr;
    bool hookedToDispatcher_ = false;
    bool endingTurn_ = false;
};

}  // namespace kovrel
