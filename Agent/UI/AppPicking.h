#pragma once

#include <optional>
#include <string>

namespace kovrel {

// Lets the user choose one installed application in the desktop's file panel.
class AppPicking {
public:
    virtual ~AppPicking() = default;

    // The bundle id of the application the user chose; none when the user cancelled or the choice is not
    // an application the agent can start. Modal: returns when the panel closes.
    virtual std::optional<std::string> pickApp() = 0;
};

}  // namespace kovrel
