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
std::chrono::milliseconds toTimerInterval(std::chrono::nanoseconds delay) {
    const auto rounded =
        std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, std::chrono::nanoseconds::zero()));
    return std::min(rounded, std::chrono::milliseconds(INT_MAX));
}

}  // namespace

QtScheduler::QtScheduler() : context_(std::make_unique<QObject>()) {}

QtScheduler::~QtScheduler() = default;

std::shared_ptr<TimerToken> QtScheduler::start(std::chrono::nanoseconds delay, bool repeating,
                                               std::function<void()> fn) {
    auto* timer = new QTimer(context_.get());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(!repeating);
    timer->setInterval(toTimerInterval(delay));
    auto token = std::make_shared<QtTimerToken>(timer, repeating);
    // The connection (owned by the timer) holds the token, the token holds the timer only through a
    // QPointer: no cycle, and a caller that drops its handle still gets the call.
    QObject::connect(timer, &QTimer::timeout, timer, [token, fn = std::move(fn)]() {
        if (token->beginCall()) {
            fn();
        }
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
