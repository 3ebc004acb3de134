#pragma once

// The desktop's default applications as GIO knows them (the MIME associations in mimeapps.list): the web
// browser handles x-scheme-handler/https, the file manager inode/directory, the text editor text/plain.
// GIO has no default terminal: the terminal is the entry that starts the program Debian's
// x-terminal-emulator alternative points to, else the one the desktop's settings name (GNOME's
// org.gnome.desktop.default-applications.terminal), where either is installed.

#include <filesystem>

#include "platform/DefaultApplications.h"

namespace kovrel {

class GioDefaultApplications : public DefaultApplications {
public:
    // The alternative's link; another one in tests.
    explicit GioDefaultApplications(
        std::filesystem::path terminalAlternative = "/etc/alternatives/x-terminal-emulator");

    std::optional<std::string> defaultApplication(DefaultApplicationRole role) override;

private:
    std::optional<std::string> terminal();

    std::filesystem::path terminalAlternative_;
};

}  // namespace kovrel
