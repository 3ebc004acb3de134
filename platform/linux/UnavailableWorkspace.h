#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Workspace.h"

namespace kovrel {

// The workspace on a desktop without a usable X display: nothing runs, nothing is in front, no notice ever
// comes. The agent's own bundle id is still its own.
class UnavailableWorkspace : public Workspace {
public:
    explicit UnavailableWorkspace(std::string ownBundleId) : own_(std::move(ownBundleId)) {}

    std::vector<RunningApplication> runningApplications() override { return {}; }
    std::optional<std::string> frontmostBundleId() override { return std::nullopt; }
    std::optional<std::string> ownBundleId() override {
        if (own_.empty()) return std::nullopt;
        return own_;
    }
    bool secureInputEnabled() override { return false; }

    Subscription onActivation(Notice /*notice*/) override { return {}; }
    Subscription onLaunch(Notice /*notice*/) override { return {}; }
    Subscription onTermination(Notice /*notice*/) override { return {}; }

private:
    std::string own_;
};

}  // namespace kovrel
