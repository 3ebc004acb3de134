#pragma once

// The applications the desktop uses by default for a few common jobs, by bundle id.

#include <optional>
#include <string>

namespace kovrel {

enum class DefaultApplicationRole { webBrowser, fileManager, terminal, textEditor };

class DefaultApplications {
public:
    virtual ~DefaultApplications() = default;

    // The bundle id of the installed application the desktop uses for the role; none when it names none.
    virtual std::optional<std::string> defaultApplication(DefaultApplicationRole role) = 0;
};

}  // namespace kovrel
