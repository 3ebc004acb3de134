#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Agent/Core/RunningAppsSnapshot.h"
#include "platform/Lifetime.h"
#include "platform/ObserverList.h"
#include "platform/Scheduler.h"
#include "platform/Workspace.h"

namespace kovrel {

class RunningAppsProviding {
public:
    using Observer = std::function<void()>;

    virtual ~RunningAppsProviding() = default;
    virtual RunningAppsSnapshot snapshot() const = 0;
    // Called once per actual change of the snapshot, never for an unchanged one.
    virtual Subscription observe(Observer observer) = 0;
};

// Follows the desktop's notices of activation, launch and termination, and reads secure keyboard entry
// once a second because the desktop sends no notice for it. Idle, with an empty snapshot, until start.
class RunningAppsMonitor : public RunningAppsProviding {
public:
    static constexpr std::chrono::seconds secureInputInterval{1};

    RunningAppsMonitor(Workspace& workspace, Scheduler& scheduler);
    ~RunningAppsMonitor() override;

    RunningAppsMonitor(const RunningAppsMonitor&) = delete;
    RunningAppsMonitor& operator=(const RunningAppsMonitor&) = delete;

    RunningAppsSnapshot snapshot() const override;
    Subscription observe(Observer observer) override;

    // Registers for the three notices, starts the one-second secure-input check, then builds the first
    // snapshot. Called once, at the end of start-up.
    void start();

private:
    // A whole new snapshot; only a notice pays for walking the running applications.
    void refresh();
    // Looks only at secure input: this runs every second.
    void checkSecureInput();
    void notify();

    Workspace& workspace_;
    Scheduler& scheduler_;
    RunningAppsSnapshot snapshot_;
    ObserverList<> observers_;
    Subscription activation_;
    Subscription launch_;
    Subscription termination_;
    std::shared_ptr<TimerToken> secureInputTimer_;
    Lifetime lifetime_;
};

}  // namespace kovrel
