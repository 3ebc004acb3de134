#pragma once

// Ties a running program to the installed application (desktop entry) it is. Activation, switching,
// window control and the running-applications monitor all ask this one resolver, so that they never
// disagree about which application a window belongs to. What is learnt of the program counts in this
// order:
//   1. the window class it announces, the closest claim first: an entry whose StartupWMClass is the
//      instance name, then the class name; then an entry whose id is the instance name, then the class name;
//      then the same letter case aside. Among equal claims the catalogue's order decides;
//   2. the id the window itself names (_GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE);
//   3. the launch record: the process this agent launched from an entry (the pid GIO reported), or the
//      entry GIO_LAUNCHED_DESKTOP_FILE names in the environment of the very process
//      GIO_LAUNCHED_DESKTOP_FILE_PID names;
//   4. last, the name of the program the process runs, which many entries may share.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ApplicationCatalog.h"

namespace kovrel {

class X11Connection;

class ApplicationIdentityResolver {
public:
    struct Program {
        // WM_CLASS of one of its windows; empty when it has none.
        std::string instanceName = {};
        std::string className = {};
        // The application id or desktop file the window names; empty when it names none.
        std::string applicationId = {};
        std::string desktopFile = {};
        // The local process; 0 when unknown.
        int pid = 0;
    };

    explicit ApplicationIdentityResolver(ApplicationCatalog& applications);

    std::optional<DesktopEntry> resolve(const Program& program);
    // Changes whenever the installed applications do: what was resolved before may resolve otherwise now.
    std::uint64_t catalogueRevision() { return applications_.revision(); }
    // Remembers that `pid` was started from the desktop file at `path`.
    void recordLaunch(int pid, const std::filesystem::path& path);

    // What the window says of itself, with `pid` as its process. A window that is gone reads as one that
    // says nothing.
    static Program describeWindow(X11Connection& connection, unsigned long window, int pid);

private:
    ApplicationCatalog& applications_;
    std::map<int, std::filesystem::path> launches_;
};

}  // namespace kovrel
