#include "platform/qt/QtScheduler.h"

#include <QAbstractEventDispatcher>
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
    : context_(std::make_unique<QObject>()),
      longestStretch_(std::max(longestStretch, std::chrono::milliseconds(1))) {
    endOfTurnTimer_ = new QTimer(context_.get());
    endOfTurnTimer_->setSingleShot(true);
    endOfTurnTimer_->setInterval(0);
    QObject::connect(endOfTurnTimer_, &QTimer::timeout, context_.get(), [this] { endTurn(); });
}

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

void QtScheduler::atEndOfTurn(std::function<void()> fn) {
    endOfTurn_.push_back(std::move(fn));
    // The loop announces that it is about to wait for events at the start of each of its turns, once the
    // events of the last one have been handled: the place for this work, which needs no wake-up there.
    if (!hookedToDispatcher_) {
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(context_->thread())) {
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, context_.get(),
                             [this] { endTurn(); });
            hookedToDispatcher_ = true;
        }
    }
    // A zero timer besides, registered with the loop but never waking it: it keeps the loop from sleeping
    // while work waits (work scheduled at the very end of a turn), and runs it where the loop is only asked
    // for the events at hand and never about to wait.
    if (!endOfTurnTimer_->isActive()) endOfTurnTimer_->start();
}

void QtScheduler::endTurn() {
    // A nested event loop inside this work ends no turn of its own: what it schedules waits for the timer.
    if (endingTurn_ || endOfTurn_.empty()) return;
    endOfTurnTimer_->stop();
    endingTurn_ = true;
    // Work scheduled while this runs belongs to the next turn. Swapped, so that both lists keep their room
    // from turn to turn.
    ending_.swap(endOfTurn_);
    for (std::function<void()>& fn : ending_) fn();
    ending_.clear();
    endingTurn_ = false;
}

}  // namespace kovrel
