/*
 * Wraps each key handler so it runs only while the press is still unconsumed, with one flag shared
 * by every handler of a press. pressKey reports whether any handler set that flag.
 */
#include "platform/sim/SimKeyDownMonitor.h"

#include <utility>

namespace kovrel {

Subscription SimKeyDownMonitor::monitorKeyDowns(Handler handler) {
    return monitors_.observe([handler = std::move(handler)](const KeyDown& press, bool* consumed) {
        if (!*consumed) *consumed = handler(press);
    });
}

Subscription SimKeyDownMonitor::onResignActive(Notice notice) { return resignObservers_.observe(std::move(notice)); }

bool SimKeyDownMonitor::pressKey(std::uint16_t keyCode, std::uint64_t flags) {
    bool consumed = false;
    monitors_.notify(KeyDown{keyCode, flags}, &consumed);
    return consumed;
}

}  // namespace kovrel
