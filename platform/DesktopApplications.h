#pragma once

// Running and installed applications as activation, switching and window control see them: processes
// tied to an application identity (the bundle id: on Linux the desktop-file id without ".desktop"),
// where an application was started from, and the requests to open or hide one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/WindowSystem.h"

namespace kovrel {

// One running copy of an application. An application running twice is two entries.
struct ApplicationProcess {
    std::int32_t pid = 0;
    // None for a process the desktop cannot tie to an application.
    std::optional<std::string> bundleId;
    // Where this copy was started from (its desktop entry); none when unknown.
    std::optional<std::string> location;
    // An ordinary application that the user switches to; accessory and background programs are not.
    bool regular = true;
    // Hidden by the user as a whole (not merely minimised).
    bool hidden = false;

    friend bool operator==(const ApplicationProcess&, const ApplicationProcess&) = default;
};

class DesktopApplications {
public:
    // None on success, else the platform's description of the failure.
    using OpenCompletion = std::function<void(std::optional<std::string> error)>;

    virtual ~DesktopApplications() = default;

    // Every running copy, in the order the desktop lists them.
    virtual std::vector<ApplicationProcess> runningApplications() = 0;
    // The running copies of one application (exact, case-sensitive id), in the desktop's order.
    virtual std::vector<ApplicationProcess> runningApplications(const std::string& bundleId) = 0;
    // The running process with this pid, as it is now; none when no such process runs.
    virtual std::optional<ApplicationProcess> runningApplication(std::int32_t pid) = 0;
    // The application in front; none when nothing is.
    virtual std::optional<ApplicationProcess> frontmostApplication() = 0;
    // Hides every window of that running copy. Whether it worked is not reported.
    virtual void hide(const ApplicationProcess& application) = 0;

    // Where the installed application with this id lives; none when none is installed. Ids that could
    // not name a desktop entry (holding "/" or NUL, or starting with ".") find nothing.
    virtual std::optional<std::string> installedApplicationLocation(const std::string& bundleId) = 0;

    // Launches the application at `location`, or brings it to the front when it already runs (with
    // `activates` true). `completion` runs exactly once, on the main thread, after the request was carried
    // out or failed; it may run before openApplication returns.
    virtual void openApplication(const std::string& location, bool activates, OpenCompletion completion) = 0;
    // The same with `activates` true, right after `raised`, one of the application's windows, was raised:
    // that window is the one to bring forward. The window manager may not have restacked yet, so the
    // window that still reads as the application's front one would undo that raise. Desktops that raise
    // windows at once need nothing more than openApplication.
    virtual void bringForward(const std::string& location, WindowHandle raised, OpenCompletion completion) {
        (void)raised;
        openApplication(location, true, std::move(completion));
    }
};

}  // namespace kovrel
