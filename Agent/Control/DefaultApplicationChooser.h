#pragma once

#include <optional>
#include <string>

#include "platform/ApplicationCatalog.h"
#include "platform/DefaultApplications.h"

namespace kovrel {

// The installed application that does a common job on this desktop, in this order of preference: the one
// the desktop's file associations name; the one that starts a program the system's settings name for the
// job (Debian's alternative), found through the program's links and, where it is a wrapper script, through
// the programs the script execs; the first application of the job's freedesktop category in the
// catalogue. An answer is always an application of the catalogue.
class DefaultApplicationChooser {
public:
    DefaultApplicationChooser(DefaultApplications& desktop, ApplicationCatalog& applications);

    // The bundle id of the application for the role; none when nothing installed does the job.
    std::optional<std::string> application(DefaultApplicationRole role);

private:
    DefaultApplications& desktop_;
    ApplicationCatalog& applications_;
};

}  // namespace kovrel
