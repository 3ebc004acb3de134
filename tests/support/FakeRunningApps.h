/*
 * A running-apps provider whose snapshot changes only through change, which notifies every
 * observer each time. Its starting snapshot names com.apple.Safari in its first two fields.
 */
#pragma once

#include <utility>

#include "Agent/Control/RunningAppsMonitor.h"
#include "platform/ObserverList.h"

namespace kovrel {

// Running applications that change only when the test says so.
class FakeRunningApps : public RunningAppsProviding {
public:
    RunningAppsSnapshot snapshot() const override { return current; }
    Subscription observe(Observer observer) override { return observers.observe(std::move(observer)); }
    void change(RunningAppsSnapshot snapshot) {
        current = std::move(snapshot);
        observers.notify();
    }
    RunningAppsSnapshot current{"com.apple.Safari", {"com.apple.Safari"}, false};
    ObserverList<> observers;
};

}  // namespace kovrel
