#pragma once

#include "Agent/Core/AppLifecycleServicing.h"
#include "platform/Scheduler.h"

namespace kovrel {

// Brings the agent and its windows to the front before the menu opens a window.
class AppLifecycleService : public AppLifecycleServicing {
public:
    // The second half of bringToFront runs through `scheduler`, after the current main-thread work: a
    // window the menu is about to show does not exist yet when the first half runs.
    explicit AppLifecycleService(Scheduler& scheduler);

    void bringToFront() override;

private:
    static void activateApplication();

    Scheduler& scheduler_;
};

}  // namespace kovrel
