/*
 * Default-application queries are answered from two maps the test fills: one from a role to the
 * default's name, and one from a role to its program files.
 */
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/DefaultApplications.h"

namespace kovrel {

// What the desktop's settings say, as tests set it.
class SimDefaultApplications : public DefaultApplications {
public:
    // A role absent from defaults reads as no default.
    std::optional<std::string> defaultApplication(DefaultApplicationRole role) override {
        if (auto found = defaults.find(role); found != defaults.end()) return found->second;
        return std::nullopt;
    }
    // An unset role yields an empty list, the same as an explicitly empty one.
    std::vector<ProgramFile> programs(DefaultApplicationRole role) override {
        if (auto found = named.find(role); found != named.end()) return found->second;
        return {};
    }

    std::map<DefaultApplicationRole, std::string> defaults;
    std::map<DefaultApplicationRole, std::vector<ProgramFile>> named;
};

}  // namespace kovrel
