#pragma once

// The desktop's default applications as GIO knows them (the MIME associations in mimeapps.list): the web
// browser handles x-scheme-handler/https, the file manager inode/directory, the text editor text/plain.
// The programs named for a job are Debian's alternatives (x-www-browser, x-terminal-emulator) and, for the
// terminal, the command GNOME's settings name (org.gnome.desktop.default-applications.terminal), where
// they are set. Nothing named is ever run: a script is only read.

#include <filesystem>
#include <optional>

#include "platform/DefaultApplications.h"

namespace kovrel {

class GioDefaultApplications : public DefaultApplications {
public:
    // The folder of Debian's alternatives; another one in tests.
    explicit GioDefaultApplications(std::filesystem::path alternatives = "/etc/alternatives");

    std::optional<std::string> defaultApplication(DefaultApplicationRole role) override;
    std::vector<ProgramFile> programs(DefaultApplicationRole role) override;

    // The program at the path, its links followed; none when the path leads to no file (missing, a
    // dangling link, a loop of links, a folder).
    static std::optional<ProgramFile> programFile(const std::filesystem::path& path);

private:
    std::filesystem::path alternatives_;
};

}  // namespace kovrel
