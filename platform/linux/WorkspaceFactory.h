#pragma once

#include <memory>
#include <string>

#include "platform/Scheduler.h"
#include "platform/Workspace.h"
#include "platform/linux/EwmhWorkspace.h"

namespace kovrel {

class X11Connection;

// Chooses the workspace backend once at start-up from the X11 probe (X11Connection::openIfUsable): the
// window manager's view on the shared connection when a usable display answered, else an empty workspace.
class WorkspaceFactory {
public:
    // `clients`: those of the shared connection, none when no usable display answered.
    static std::unique_ptr<Workspace> make(const std::shared_ptr<X11ClientWindows>& clients,
                                           Scheduler& scheduler,
                                           const std::string& ownBundleId = EwmhWorkspace::agentBundleId);
};

}  // namespace kovrel
