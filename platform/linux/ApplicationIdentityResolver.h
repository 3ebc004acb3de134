#pragma once

// Ties a running program to the installed application (desktop entry) it is, by what can be learnt of it, in
// this order: the window class it announces (an entry's StartupWMClass, else an entry whose id is the class
// or instance name), then the launch record (the process this agent launched from an entry, or the entry
// GIO_LAUNCHED_DESKTOP_FILE names in the environment of the very process GIO_LAUNCHED_DESKTOP_FILE_PID
// names), and last the name of the program the process runs.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/ApplicationCatalog.h"

namespace kovrel {

class ApplicationIdentityResolver {
public:
    struct Program {
        // WM_CLASS of one of its windows; empty when it has none.
        std::string instanceName;
        std::string className;
        // The local process; 0 when unknown.
        int pid = 0;
    };

    explicit ApplicationIdentityResolver(ApplicationCatalog& applications);

    std::optional<DesktopEntry> resolve(const Program& program);
    // Remembers that `pid` was started from the desktop file at `path`.
    void recordLaunch(int pid, const std::filesystem::path& path);

private:
    ApplicationCatalog& applications_;
    std::map<int, std::filesystem::path> launches_;
};

}  // namespace kovrel
