#pragma once

#include <memory>

#include "platform/DesktopApplications.h"
#include "platform/linux/ApplicationIdentityResolver.h"

namespace kovrel {

class X11ClientWindows;

// Chooses the applications backend once at start-up from the X11 probe (X11Connection::openIfUsable): the
// X11 desktop with GIO launching when a usable display answered, else a desktop where nothing runs.
class DesktopApplicationsFactory {
public:
    // `clients`: those of the shared connection, none when no usable display answered.
    static std::unique_ptr<DesktopApplications> make(const std::shared_ptr<X11ClientWindows>& clients,
                                                     ApplicationIdentityResolver& resolver);
};

}  // namespace kovrel
