#include "platform/sim/SimWorkspace.h"

#include <algorithm>
#include <utility>

namespace kovrel {

std::vector<RunningApplication> SimWorkspace::runningApplications() {
    ++runningReads;
    return running;
}

std::optional<std::string> SimWorkspace::frontmostBundleId() {
    ++frontmostReads;
    return frontmost;
}

std::optional<std::string> SimWorkspace::ownBundleId() {
    return own;
}

bool SimWorkspace::secureInputEnabled() {
    ++secureInputReads;
    return secureInput;
}

void SimWorkspace::onActivation(Notice notice) {
    activation_.push_back(std::move(notice));
}
void SimWorkspace::onLaunch(Notice notice) {
    launch_.push_back(std::move(notice));
}
void SimWorkspace::onTermination(Notice notice) {
    termination_.push_back(std::move(notice));
}

void SimWorkspace::activate(std::optional<std::string> bundleId) {
    frontmost = std::move(bundleId);
    sendActivation();
}

void SimWorkspace::launch(RunningApplication app) {
    running.push_back(std::move(app));
    sendLaunch();
}

void SimWorkspace::terminate(const std::string& bundleId) {
    auto it = std::find_if(running.begin(), running.end(),
                           [&](const RunningApplication& app) { return app.bundleId == bundleId; });
    if (it != running.end()) running.erase(it);
    bool stillRunning = std::any_of(running.begin(), running.end(),
                                    [&](const RunningApplication& app) { return app.bundleId == bundleId; });
    if (frontmost == bundleId && !stillRunning) frontmost.reset();
    sendTermination();
}

void SimWorkspace::sendActivation() {
    deliver(activation_);
}
void SimWorkspace::sendLaunch() {
    deliver(launch_);
}
void SimWorkspace::sendTermination() {
    deliver(termination_);
}

std::size_t SimWorkspace::registrationCount() const {
    return activation_.size() + launch_.size() + termination_.size();
}

void SimWorkspace::deliver(const std::vector<Notice>& notices) {
    // A receiver may register more while being told.
    auto copy = notices;
    for (auto& notice : copy) notice();
}

}  // namespace kovrel
