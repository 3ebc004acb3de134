#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kovrel {

// What the phones show as live state.
struct RunningAppsSnapshot {
    // Not filtered: while one of the agent's own windows is in front, this is the agent's own bundle id.
    std::optional<std::string> frontmostBundleId;
    // Regular applications in the desktop's order, without those lacking a bundle id and without the agent
    // itself; an application running twice is listed twice.
    std::vector<std::string> runningBundleIds;
    // While on, posted key events reach no other application.
    bool secureInput = false;

    friend bool operator==(const RunningAppsSnapshot&, const RunningAppsSnapshot&) = default;
};

}  // namespace kovrel
