#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/DefaultApplications.h"

namespace kovrel {

// Defaults that tests set; every lookup is recorded.
class SimDefaultApplications : public DefaultApplications {
public:
    std::optional<std::string> defaultApplication(DefaultApplicationRole role) override {
        lookups.push_back(role);
        if (auto found = defaults.find(role); found != defaults.end()) return found->second;
        return std::nullopt;
    }

    std::map<DefaultApplicationRole, std::string> defaults;
    std::vector<DefaultApplicationRole> lookups;
};

}  // namespace kovrel
