#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "platform/Accessibility.h"
#include "platform/Lifetime.h"
#include "platform/ObserverList.h"
#include "platform/Scheduler.h"

namespace kovrel {

// How the menu and the editor see the agent's accessibility permission.
class AccessibilityServicing {
public:
    using Observer = std::function<void()>;

    virtual ~AccessibilityServicing() = default;

    // The state at the last reading.
    virtual bool isTrusted() const = 0;
    // Asks the desktop for the permission; where it is still missing, opens the settings page for it.
    virtual void requestAccess() = 0;
    // Called once per change of isTrusted, never for a reading that finds the same state.
    virtual Subscription observe(Observer observer) = 0;
};

// Keeps the last known permission state and reads it again every two seconds, because the desktop sends
// no notice when the user grants or withdraws it. Key posting and window control do not rely on this:
// they read the permission themselves when they act.
class AccessibilityService : public AccessibilityServicing {
public:
    static constexpr std::chrono::seconds pollInterval{2};

    // Reads the permission once; no timer runs until startPolling.
    AccessibilityService(Accessibility& accessibility, Scheduler& scheduler);
    ~AccessibilityService() override;

    AccessibilityService(const AccessibilityService&) = delete;
    AccessibilityService& operator=(const AccessibilityService&) = delete;

    bool isTrusted() const override;
    void requestAccess() override;
    Subscription observe(Observer observer) override;

    // Starts the two-second poll, which then runs for the life of the service. Called once at start-up;
    // a further call keeps the poll already running.
    void startPolling();

private:
    void refresh();

    Accessibility& accessibility_;
    Scheduler& scheduler_;
    bool isTrusted_;
    ObserverList<> observers_;
    std::shared_ptr<TimerToken> timer_;
    Lifetime lifetime_;
};

}  // namespace kovrel
