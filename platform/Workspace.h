#pragma once

// The desktop's running applications, as far as the deck cares: which are running, which one is in front,
// and whether secure keyboard entry is on (while it is, posted key events reach no other application).

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ObserverList.h"

namespace kovrel {

// One running instance of an application. An application running twice is two entries.
struct RunningApplication {
    // None for a process the desktop cannot tie to an installed application.
    std::optional<std::string> bundleId;
    // An ordinary application that the user switches to; accessory and background programs are not.
    bool regular = true;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

class Workspace {
public:
    using Notice = std::function<void()>;

    virtual ~Workspace() = default;

    // In the order the desktop lists them.
    virtual std::vector<RunningApplication> runningApplications() = 0;
    // None when nothing is in front or the application in front has no bundle id.
    virtual std::optional<std::string> frontmostBundleId() = 0;
    // The bundle id under which the desktop lists the agent itself; none when it has none.
    virtual std::optional<std::string> ownBundleId() = 0;
    // The desktop sends no notice when this changes: it has to be read again to see a change.
    virtual bool secureInputEnabled() = 0;

    // Notices, delivered on the main thread after the change they announce, for as long as the returned
    // subscription is kept.
    virtual Subscription onActivation(Notice notice) = 0;
    virtual Subscription onLaunch(Notice notice) = 0;
    virtual Subscription onTermination(Notice notice) = 0;
};

}  // namespace kovrel
