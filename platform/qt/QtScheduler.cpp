#include "platform/qt/QtScheduler.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <climits>

namespace kovrel {

namespace {

class QtTimerToken : public TimerToken {
public:
    QtTimerToken(QTimer* timer, bool repeating) : timer_(timer), repeating_(repeating) {}

    void cancel() override {
        cancelled_ = true;
        release();
    }
    bool isActive() const override { return !cancelled_ && !fired_ && !timer_.isNull(); }

    // Returns false when the call must be skipped: a timeout already queued when cancel() ran.
    bool beginCall() {
        if (!isActive()) {
            return false;
        }
        if (!repeating_) {
            fired_ = true;
            release();
        }
        return true;
    }

private:
    // The timer owns the callback; deleteLater keeps it alive until a running callback has returned.
    void release() {
        if (timer_) {
            timer_->stop();
            timer_->deleteLater();
            timer_.clear();
        }
    }

    QPointer<QTimer> timer_;
    bool repeating_;
    bool cancelled_ = false;
    bool fired_ = false;
};

// QTimer counts whole milliseconds: round up so that a timer never fires before its delay.
std::chrono::milliseconds toMilliseconds(std::chrono::nanoseconds delay) {
    return std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, std::chrono::nanoseconds::zero()));
}

}  // namespace

QtScheduler::QtScheduler(std::chrono::milliseconds longestStretch)
    : context_(std::make_unique<QObject>()), longestStretch_(std::max(longestStretch, std::chrono::milliseconds(1))) {}

QtScheduler::~QtScheduler() = default;

std::shared_ptr<TimerToken> QtScheduler::start(std::chrono::nanoseconds delay, bool repeating,
                                               std::function<void()> fn) {
    auto* timer = new QTimer(context_.get());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(false);
    const std::chrono::milliseconds period = toMilliseconds(delay);
    timer->setInterval(std::min(period, longestStretch_));
    auto token = std::make_shared<QtTimerToken>(timer, repeating);
    // The connection (owned by the timer) holds the token, the token holds the timer only through a
    // QPointer: no cycle, and a caller that drops its handle still gets the call. `left` is what remains
    // of the current period after the stretch now running.
    QObject::connect(timer, &QTimer::timeout, timer,
                     [token, timer, period, longestStretch = longestStretch_, left = period - std::min(period, longestStretch_),
                      fn = std::move(fn)]() mutable {
                         if (left > std::chrono::milliseconds::zero()) {
                             const auto stretch = std::min(left, longestStretch);
                             left -= stretch;
                             timer->setInterval(stretch);
                             return;
                         }
                         if (!token->beginCall()) return;
                         if (period > longestStretch) {
                             left = period - longestStretch;
                             timer->setInterval(longestStretch);
                         }
                         fn();
                     });
    timer->start();
    return token;
}

std::shared_ptr<TimerToken> QtScheduler::after(std::chrono::nanoseconds delay, std::function<void()> fn) {
    return start(delay, false, std::move(fn));
}

std::shared_ptr<TimerToken> QtScheduler::every(std::chrono::nanoseconds interval, std::function<void()> fn) {
    return start(std::max(interval, minimumInterval), true, std::move(fn));
}

void QtScheduler::post(std::function<void()> fn) {
    // A queued call is an event posted to the context's (main) thread, which Qt makes safe from any
    // thread.
    QMetaObject::invokeMethod(context_.get(), std::move(fn), Qt::QueuedConnection);
}

}  // namespace kovrel
