#pragma once

#include <avahi-common/watch.h>

namespace kovrel {

// Drives the Avahi client library from the Qt event loop on the main thread, so DNS-SD callbacks arrive
// on the same thread as everything else.
class QtAvahiPoll {
public:
    QtAvahiPoll();
    QtAvahiPoll(const QtAvahiPoll&) = delete;
    QtAvahiPoll& operator=(const QtAvahiPoll&) = delete;

    const AvahiPoll* poll() const { return &poll_; }

private:
    AvahiPoll poll_{};
};

}  // namespace kovrel
