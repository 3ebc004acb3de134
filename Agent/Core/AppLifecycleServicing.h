#pragma once

namespace kovrel {

// How the menu sees the application as a whole: before it opens one of the agent's windows it brings the
// agent to the front, because an agent without a main window is never the active application by itself.
class AppLifecycleServicing {
public:
    virtual ~AppLifecycleServicing() = default;

    // Makes the agent the active application and raises its visible windows above the others.
    virtual void bringToFront() = 0;
};

}  // namespace kovrel
