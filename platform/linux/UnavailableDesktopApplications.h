#pragma once

#include "platform/DesktopApplications.h"

namespace kovrel {

// The applications of a desktop the agent cannot see or drive: nothing runs, nothing is installed, and
// opening fails with a reason.
class UnavailableDesktopApplications : public DesktopApplications {
public:
    std::vector<ApplicationProcess> runningApplications() override { return {}; }
    std::vector<ApplicationProcess> runningApplications(const std::string& /*bundleId*/) override { return {}; }
    std::optional<ApplicationProcess> runningApplication(std::int32_t /*pid*/) override { return std::nullopt; }
    std::optional<ApplicationProcess> frontmostApplication() override { return std::nullopt; }
    void hide(const ApplicationProcess& /*application*/) override {}
    std::optional<std::string> installedApplicationLocation(const std::string& /*bundleId*/) override {
        return std::nullopt;
    }
    void openApplication(const std::string& /*location*/, bool /*activates*/, OpenCompletion completion) override {
        completion(std::string("no desktop to launch applications on"));
    }
};

}  // namespace kovrel
