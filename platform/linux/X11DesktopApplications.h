#pragma once

// Running and installed applications of an X11 desktop. Running: the processes of the client windows on
// _NET_CLIENT_LIST (by _NET_WM_PID, of this machine), in the order of their first window, each tied to its
// desktop entry by the application identity resolver; in front: the process of _NET_ACTIVE_WINDOW.
// Installed: the desktop entries GIO finds for "<id>.desktop". Launching goes through GIO
// (GDesktopAppInfo), which expands the entry's Exec field codes and starts the program without a shell, with
// the user's environment rather than the agent's adjustments (the open-file limit the agent started with, no
// session-bus guard), its output going nowhere, and a startup id stamped with the X server's time;
// bringing a running application forward activates its front window through the window manager.
//
// X11 has no hiding of a whole application: hiding minimises every window of the process, and the process
// reads as hidden until one of its windows comes back.

#include <memory>
#include <set>

#include "platform/DesktopApplications.h"
#include "platform/linux/ApplicationIdentityResolver.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/X11Connection.h"

namespace kovrel {

class X11DesktopApplications : public DesktopApplications {
public:
    // The resolver is shared with the running-applications monitor, so both know of this one's launches.
    X11DesktopApplications(std::shared_ptr<X11Connection> connection, ApplicationIdentityResolver& resolver);
    ~X11DesktopApplications() override;
    X11DesktopApplications(const X11DesktopApplications&) = delete;
    X11DesktopApplications& operator=(const X11DesktopApplications&) = delete;

    std::vector<ApplicationProcess> runningApplications() override;
    std::vector<ApplicationProcess> runningApplications(const std::string& bundleId) override;
    std::optional<ApplicationProcess> runningApplication(std::int32_t pid) override;
    std::optional<ApplicationProcess> frontmostApplication() override;
    void hide(const ApplicationProcess& application) override;
    std::optional<std::string> installedApplicationLocation(const std::string& bundleId) override;
    void openApplication(const std::string& location, bool activates, OpenCompletion completion) override;
    void bringForward(const std::string& location, WindowHandle raised, OpenCompletion completion) override;

    // Whether the id could name a desktop file: no "/" or NUL, no leading ".", not empty.
    static bool isAcceptableId(const std::string& bundleId);

    // Announces a launch of the named application to the window manager; its startup id, none when the
    // display cannot be told. endStartup withdraws it (the launch failed).
    std::optional<std::string> beginStartup(const std::string& name);
    void endStartup(const std::string& id);

private:
    using WindowId = unsigned long;

    struct Client {
        WindowId window = 0;
        int pid = 0;
    };

    // The client windows of local processes, in _NET_CLIENT_LIST order.
    std::vector<Client> clients();
    std::vector<ApplicationProcess> processes();
    bool isRegular(WindowId window);
    bool isMinimized(WindowId window);
    // Whether the window the manager names active is one of these, and not minimised.
    bool hasActiveWindow(const std::vector<WindowHandle>& windows);
    void open(const std::string& location, bool activates, std::optional<WindowHandle> raised,
              OpenCompletion completion);
    std::optional<std::string> launch(const std::string& location);
    void complete(OpenCompletion completion, std::optional<std::string> error);
    bool sendStartupMessage(const std::string& text);
    // The X server's time now, by a round trip; none when the display cannot tell.
    std::optional<unsigned long> serverTime();
    void ensureAnnouncer(_XDisplay* display);

    std::shared_ptr<X11Connection> connection_;
    ApplicationIdentityResolver& resolver_;
    EwmhWindowSystem windows_;
    std::string hostName_;
    // Processes hidden through `hide`, while all their windows stay minimised.
    std::set<int> hidden_;
    WindowId announcer_ = 0;
    unsigned announcerGeneration_ = 0;
    unsigned startups_ = 0;
};

}  // namespace kovrel
