/*
 * Runs Avahi's poll interface on the Qt event loop. The QtAvahiPoll constructor fills its
 * AvahiPoll table with the functions below, and Avahi then makes its watches and timeouts through
 * that table. Each watch is backed by two QSocketNotifiers and each timeout by a single-shot
 * QTimer, and their signals call Avahi's callback. The free functions disconnect those signals
 * before deleting the struct their lambdas captured.
 */
#include "platform/linux/QtAvahiPoll.h"

#include <sys/time.h>

#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstdint>

// The opaque watch and timeout types of the Avahi poll interface. Avahi may free either from inside its
// own callback, so the Qt objects behind them are released with deleteLater and nothing touches the
// struct after the callback returns.
struct AvahiWatch {
    int fd = -1;
    // The AVAHI_WATCH_IN and AVAHI_WATCH_OUT bits Avahi asked for; they decide which notifiers are
    // enabled.
    AvahiWatchEvent wanted{};
    // The event of the latest fire, which watchGetEvents returns. Each notifier fires on its own,
    // so this holds one bit at a time.
    AvahiWatchEvent happened{};
    AvahiWatchCallback callback = nullptr;
    void* userdata = nullptr;
    QSocketNotifier* readNotifier = nullptr;
    QSocketNotifier* writeNotifier = nullptr;
};

struct AvahiTimeout {
    AvahiTimeoutCallback callback = nullptr;
    void* userdata = nullptr;
    QTimer* timer = nullptr;
};

namespace kovrel {

namespace {

void fire(AvahiWatch* w, AvahiWatchEvent event) {
    // This is stored before the callback, so that a watch_get_events call made from inside the
    // callback sees this event.
    w->happened = event;
    w->callback(w, w->fd, event, w->userdata);
}

void applyWanted(AvahiWatch* w) {
    w->readNotifier->setEnabled((w->wanted & AVAHI_WATCH_IN) != 0);
    w->writeNotifier->setEnabled((w->wanted & AVAHI_WATCH_OUT) != 0);
}

AvahiWatch* watchNew(const AvahiPoll*, int fd, AvahiWatchEvent event, AvahiWatchCallback callback, void* userdata) {
    auto* w = new AvahiWatch;
    w->fd = fd;
    w->wanted = event;
    w->callback = callback;
    w->userdata = userdata;
    // Both notifiers live as long as the watch, and watchUpdate only enables or disables them.
    // Their lambdas capture w as a raw pointer.
    w->readNotifier = new QSocketNotifier(fd, QSocketNotifier::Read);
    w->writeNotifier = new QSocketNotifier(fd, QSocketNotifier::Write);
    QObject::connect(w->readNotifier, &QSocketNotifier::activated, [w] { fire(w, AVAHI_WATCH_IN); });
    QObject::connect(w->writeNotifier, &QSocketNotifier::activated, [w] { fire(w, AVAHI_WATCH_OUT); });
    applyWanted(w);
    return w;
}

void watchUpdate(AvahiWatch* w, AvahiWatchEvent event) {
    w->wanted = event;
    applyWanted(w);
}

AvahiWatchEvent watchGetEvents(AvahiWatch* w) { return w->happened; }

void watchFree(AvahiWatch* w) {
    // The notifiers' connections captured w: disconnect before w goes, and let Qt delete the notifiers
    // once any signal delivery in progress has finished.
    QObject::disconnect(w->readNotifier, nullptr, nullptr, nullptr);
    QObject::disconnect(w->writeNotifier, nullptr, nullptr, nullptr);
    w->readNotifier->setEnabled(false);
    w->writeNotifier->setEnabled(false);
    w->readNotifier->deleteLater();
    w->writeNotifier->deleteLater();
    delete w;
}

void armTimeout(AvahiTimeout* t, const struct timeval* tv) {
    // A null timeval disarms the timeout.
    if (tv == nullptr) {
        t->timer->stop();
        return;
    }
    struct timeval now {};
    gettimeofday(&now, nullptr);
    // For example, tv 10.500000 s and now 9.800000 s give 1 * 1000 + (500000 - 800000) / 1000 =
    // 700 ms.
    const std::int64_t deltaMs = (static_cast<std::int64_t>(tv->tv_sec) - now.tv_sec) * 1000 +
                                 (static_cast<std::int64_t>(tv->tv_usec) - now.tv_usec) / 1000;
    // A deadline already past becomes 0, so the timer fires on the next loop turn. The one-day cap
    // keeps the value within an int.
    t->timer->start(static_cast<int>(std::clamp<std::int64_t>(deltaMs, 0, 24 * 3600 * 1000)));
}

AvahiTimeout* timeoutNew(const AvahiPoll*, const struct timeval* tv, AvahiTimeoutCallback callback,
                         void* userdata) {
    auto* t = new AvahiTimeout;
    t->callback = callback;
    t->userdata = userdata;
    // The timer has no parent: only timeoutFree's deleteLater releases it.
    t->timer = new QTimer;
    t->timer->setSingleShot(true);
    QObject::connect(t->timer, &QTimer::timeout, [t] { t->callback(t, t->userdata); });
    armTimeout(t, tv);
    return t;
}

void timeoutUpdate(AvahiTimeout* t, const struct timeval* tv) { armTimeout(t, tv); }

void timeoutFree(AvahiTimeout* t) {
    QObject::disconnect(t->timer, nullptr, nullptr, nullptr);
    t->timer->stop();
    t->timer->deleteLater();
    delete t;
}

}  // namespace

QtAvahiPoll::QtAvahiPoll() {
    poll_.userdata = this;
    poll_.watch_new = watchNew;
    poll_.watch_update = watchUpdate;
    poll_.watch_get_events = watchGetEvents;
    poll_.watch_free = watchFree;
    poll_.timeout_new = timeoutNew;
    poll_.timeout_update = timeoutUpdate;
    poll_.timeout_free = timeoutFree;
}

}  // namespace kovrel
