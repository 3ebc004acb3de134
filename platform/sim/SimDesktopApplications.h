#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/DesktopApplications.h"

namespace kovrel {

// Installed and running applications that tests set up. Opening records the request and, unless the test
// holds completions back, completes at once; a scripted error makes it fail.
class SimDesktopApplications : public DesktopApplications {
public:
    struct OpenRequest {
        std::string location;
        bool activates;

        friend bool operator==(const OpenRequest&, const OpenRequest&) = default;
    };

    std::vector<ApplicationProcess> runningApplications() override { return running; }
    std::vector<ApplicationProcess> runningApplications(const std::string& bundleId) override;
    std::optional<ApplicationProcess> runningApplication(std::int32_t pid) override;
    std::optional<ApplicationProcess> frontmostApplication() override;
    void hide(const ApplicationProcess& application) override;
    std::optional<std::string> installedApplicationLocation(const std::string& bundleId) override;
    void openApplication(const std::string& location, bool activates, OpenCompletion completion) override;

    // Completes the oldest held-back open request with this outcome; false when none waits.
    bool completeNextOpen(std::optional<std::string> error = std::nullopt);

    std::vector<ApplicationProcess> running;
    // The pid of the running copy in front; none (or a pid that does not run) means nothing is in front.
    std::optional<std::int32_t> frontmostPid;
    // bundle id → location of installed applications.
    std::map<std::string, std::string> installed;
    // The error every open request answers; none: success.
    std::optional<std::string> openError;
    // While set, open requests wait for completeNextOpen.
    bool holdOpenCompletions = false;

    std::vector<OpenRequest> openRequests;
    std::vector<ApplicationProcess> hidden;
    int frontmostReads = 0;

private:
    std::vector<OpenCompletion> pending_;
};

}  // namespace kovrel
