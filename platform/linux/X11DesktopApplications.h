#pragma once

// Running and installed applications of an X11 desktop. Running: the client windows on _NET_CLIENT_LIST as
// the shared client windows (X11ClientWindows) tie them to desktop entries, one running copy per local
// process (by _NET_WM_PID) and application, and one per window that names no local process, in the order of
// their first window; in front: the copy of _NET_ACTIVE_WINDOW.
// Installed: the desktop entries GIO finds for "<id>.desktop". Launching goes through GIO
// (GDesktopAppInfo), which expands the entry's Exec field codes and starts the program without a shell, with
// the user's environment rather than the agent's adjustments (the open-file limit the agent started with, no
// session-bus guard), its output going nowhere, and a startup id stamped with the X server's time;
// bringing a running application forward activates its front window through the window manager.
//
// X11 has no hiding of a whole application: hiding minimises every window of the application, whichever
// copy shows it; the application reads as hidden until one of its windows comes back, and bringing it
// forward restores every window hiding minimised.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/DesktopApplications.h"
#include "platform/linux/ApplicationIdentityResolver.h"
#include "platform/linux/EwmhWindowSystem.h"
#include "platform/linux/X11ClientWindows.h"
#include "platform/linux/X11Connection.h"

namespace kovrel {

class X11DesktopApplications : public DesktopApplications {
public:
    // The resolver is shared with the running-applications monitor, so both know of this one's launches.
    X11DesktopApplications(std::shared_ptr<X11ClientWindows> clients, ApplicationIdentityResolver& resolver);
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

    static std::string applicationKey(const std::optional<std::string>& bundleId, const std::string& processKey);
    std::vector<ApplicationProcess> processes();
    // The windows of the application a copy belongs to, front to back: all of the application's when an
    // entry claims it, else those of the copy's process.
    std::vector<const X11ClientWindows::Client*> windowsOf(const ApplicationProcess& application);
    static bool isWindowOf(const X11ClientWindows::Client& client, const ApplicationProcess& application);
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

    std::shared_ptr<X11ClientWindows> clients_;
    std::shared_ptr<X11Connection> connection_;
    ApplicationIdentityResolver& resolver_;
    EwmhWindowSystem windows_;
    // Applications hidden through `hide`, while all their windows stay minimised: the windows it minimised,
    // front to back.
    std::map<std::string, std::vector<WindowHandle>> hidden_;
    // The running copies as the clients of `copiesRevision_` make them out; a press asks for them several
    // times over.
    struct Copy {
        ApplicationProcess process;
        std::string applicationKey;
    };
    std::vector<Copy> copies_;
    // Applications with a client window, and those with one that is not minimised.
    std::set<std::string> present_;
    std::set<std::string> shown_;
    std::optional<std::uint64_t> copiesRevision_;
    WindowId announcer_ = 0;
    unsigned announcerGeneration_ = 0;
    unsigned startups_ = 0;
};

}  // namespace kovrel
