/*
 * Keeps a snapshot of the frontmost application, the regular running applications and whether
 * secure keyboard input is on, and calls the observers only when that snapshot changes. start
 * connects the workspace's activation, launch and termination notices to refresh, which rebuilds
 * the whole snapshot, and a guarded one-second timer to checkSecureInput, which looks at the
 * secure-input flag alone.
 */
#include "Agent/Control/RunningAppsMonitor.h"

#include <utility>

namespace kovrel {

RunningAppsMonitor::RunningAppsMonitor(Workspace& workspace, Scheduler& scheduler)
    : workspace_(workspace), scheduler_(scheduler) {}

RunningAppsMonitor::~RunningAppsMonitor() {
    // The check is guarded already; cancelling it keeps a dead check from ticking in the scheduler.
    if (secureInputTimer_) secureInputTimer_->cancel();
}

RunningAppsSnapshot RunningAppsMonitor::snapshot() const {
    return snapshot_;
}

Subscription RunningAppsMonitor::observe(Observer observer) {
    return observers_.observe(std::move(observer));
}

void RunningAppsMonitor::start() {
    activation_ = workspace_.onActivation([this] { refresh(); });
    launch_ = workspace_.onLaunch([this] { refresh(); });
    termination_ = workspace_.onTermination([this] { refresh(); });

    secureInputTimer_ = scheduler_.every(secureInputInterval, lifetime_.guard([this] { checkSecureInput(); }));

    refresh();
}

void RunningAppsMonitor::refresh() {
    const std::optional<std::string> own = workspace_.ownBundleId();

    RunningAppsSnapshot next;
    next.frontmostBundleId = workspace_.frontmostBundleId();
    for (auto& app : workspace_.runningApplications()) {
        // Applications not marked regular and those without a bundle id are left out, and so is
        // the agent itself when its own id is known.
        if (!app.regular || !app.bundleId) continue;
        if (own && *app.bundleId == *own) continue;
        next.runningBundleIds.push_back(std::move(*app.bundleId));
    }
    next.secureInput = workspace_.secureInputEnabled();

    // Comparing the whole snapshot is what keeps observers from being called when a notice changes
    // nothing.
    if (next == snapshot_) return;
    snapshot_ = std::move(next);
    notify();
}

void RunningAppsMonitor::checkSecureInput() {
    const bool secure = workspace_.secureInputEnabled();
    if (secure == snapshot_.secureInput) return;
    snapshot_.secureInput = secure;
    notify();
}

void RunningAppsMonitor::notify() {
    observers_.notify();
}

}  // namespace kovrel
