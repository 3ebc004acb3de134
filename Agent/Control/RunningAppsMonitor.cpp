#include "Agent/Control/RunningAppsMonitor.h"

#include <utility>

namespace kovrel {

RunningAppsMonitor::RunningAppsMonitor(Workspace& workspace, Scheduler& scheduler)
    : workspace_(workspace), scheduler_(scheduler), self_(std::make_shared<RunningAppsMonitor*>(this)) {}

RunningAppsMonitor::~RunningAppsMonitor() {
    if (secureInputTimer_) secureInputTimer_->cancel();
}

RunningAppsSnapshot RunningAppsMonitor::snapshot() const {
    return snapshot_;
}

void RunningAppsMonitor::observe(Observer observer) {
    observers_.push_back(std::move(observer));
}

void RunningAppsMonitor::start() {
    std::weak_ptr<RunningAppsMonitor*> weak = self_;
    auto refreshIfAlive = [weak] {
        if (auto self = weak.lock()) (*self)->refresh();
    };
    workspace_.onActivation(refreshIfAlive);
    workspace_.onLaunch(refreshIfAlive);
    workspace_.onTermination(refreshIfAlive);

    secureInputTimer_ = scheduler_.every(secureInputInterval, [weak] {
        if (auto self = weak.lock()) (*self)->checkSecureInput();
    });

    refresh();
}

void RunningAppsMonitor::refresh() {
    const std::optional<std::string> own = workspace_.ownBundleId();

    RunningAppsSnapshot next;
    next.frontmostBundleId = workspace_.frontmostBundleId();
    for (auto& app : workspace_.runningApplications()) {
        if (!app.regular || !app.bundleId) continue;
        if (own && *app.bundleId == *own) continue;
        next.runningBundleIds.push_back(std::move(*app.bundleId));
    }
    next.secureInput = workspace_.secureInputEnabled();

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
    auto observers = observers_;
    for (auto& observer : observers) observer();
}

}  // namespace kovrel
