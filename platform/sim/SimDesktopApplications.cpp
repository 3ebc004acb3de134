/*
 * Queries are answered by scanning the running list and the installed map. Hides, frontmost reads
 * and open requests are recorded. Opens complete at once with openError, or, while
 * holdOpenCompletions is set, later in arrival order through completeNextOpen.
 */
#include "platform/sim/SimDesktopApplications.h"

namespace kovrel {

std::vector<ApplicationProcess> SimDesktopApplications::runningApplications(const std::string& bundleId) {
    std::vector<ApplicationProcess> copies;
    for (const ApplicationProcess& process : running) {
        if (process.bundleId == bundleId) copies.push_back(process);
    }
    return copies;
}

std::optional<ApplicationProcess> SimDesktopApplications::runningApplication(std::int32_t pid) {
    for (const ApplicationProcess& process : running) {
        // When two entries share a pid, the first in the list wins.
        if (process.pid == pid) return process;
    }
    return std::nullopt;
}

std::optional<ApplicationProcess> SimDesktopApplications::frontmostApplication() {
    ++frontmostReads;
    if (!frontmostPid) return std::nullopt;
    // A frontmostPid that is not running yields none, and the read still counts.
    return runningApplication(*frontmostPid);
}

void SimDesktopApplications::hide(const ApplicationProcess& application) {
    hidden.push_back(application);
}

std::optional<std::string> SimDesktopApplications::installedApplicationLocation(const std::string& bundleId) {
    const auto found = installed.find(bundleId);
    if (found == installed.end()) return std::nullopt;
    return found->second;
}

void SimDesktopApplications::openApplication(const std::string& location, bool activates,
                                             OpenCompletion completion) {
    // The request is recorded before the hold check, so both held and immediate opens appear.
    openRequests.push_back(OpenRequest{location, activates});
    if (holdOpenCompletions) {
        pending_.push_back(std::move(completion));
        return;
    }
    completion(openError);
}

bool SimDesktopApplications::completeNextOpen(std::optional<std::string> error) {
    if (pending_.empty()) return false;
    // It is taken out before it runs, so a completion that opens again queues behind the others.
    OpenCompletion completion = std::move(pending_.front());
    pending_.erase(pending_.begin());
    completion(std::move(error));
    return true;
}

}  // namespace kovrel
