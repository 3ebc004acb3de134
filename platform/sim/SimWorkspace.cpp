/*
 * Answers the workspace queries from public fields that tests set, counting reads of the running
 * list, the frontmost id and the secure-input flag, but not of the own id. Each drive operation
 * changes the fields first and only then notifies. An observer that reads the workspace inside its
 * notice therefore sees the new state.
 */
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

Subscription SimWorkspace::onActivation(Notice notice) {
    return activation_.observe(std::move(notice));
}
Subscription SimWorkspace::onLaunch(Notice notice) {
    return launch_.observe(std::move(notice));
}
Subscription SimWorkspace::onTermination(Notice notice) {
    return termination_.observe(std::move(notice));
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
    // Only the first match is removed. With two instances of one id, one call leaves the other
    // running, so the frontmost id is kept.
    if (it != running.end()) running.erase(it);
    bool stillRunning = std::any_of(running.begin(), running.end(),
                                    [&](const RunningApplication& app) { return app.bundleId == bundleId; });
    if (frontmost == bundleId && !stillRunning) frontmost.reset();
    // The notice is sent even when no instance had that id.
    sendTermination();
}

void SimWorkspace::sendActivation() {
    activation_.notify();
}
void SimWorkspace::sendLaunch() {
    launch_.notify();
}
void SimWorkspace::sendTermination() {
    termination_.notify();
}

std::size_t SimWorkspace::registrationCount() const {
    // Each list counts its own live observers, so the sum covers all three kinds.
    return activation_.size() + launch_.size() + termination_.size();
}

}  // namespace kovrel
