#pragma once

// The desktop's running applications on X11, read from what the window manager publishes (EWMH):
// the client windows on _NET_CLIENT_LIST, the window in front in _NET_ACTIVE_WINDOW. Each window is tied
// to an installed application (a desktop entry) by the client windows that activation and window control
// share (X11ClientWindows).
//
// A running application is one process with client windows, listed at the place of its first window; a
// window without a local process is one on its own.
// It is regular when one of its windows is an ordinary one: of type normal and not kept off the taskbar.
// Programs without client windows are not seen.
//
// The window manager's root-window properties drive the notices: a launch notice for every new client
// window, a termination notice for every closed one (a window of an application already running included:
// the receivers read the whole picture again), an activation notice whenever the active window is set. A
// manager moves the focus in two steps, through no window at all: that no window is active is told only
// once it has lasted `nothingActiveSettle` on the scheduler, or every switch would tell of nothing in front
// on its way.
//
// Without a reachable display, or while the connection to it is lost, nothing runs, nothing is in front
// and no notice comes; each query asks the shared connection to open the display again, and a display
// opened again (by any backend) is watched from then on. X11 has no secure keyboard entry that others can
// see: it always reads off.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Lifetime.h"
#include "platform/Scheduler.h"
#include "platform/Workspace.h"
#include "platform/linux/X11ClientWindows.h"
#include "platform/linux/X11Connection.h"

namespace kovrel {

class EwmhWorkspace : public Workspace, private X11EventListening {
public:
    static constexpr const char* agentBundleId = "app.kovrel.Agent";
    static constexpr std::chrono::milliseconds nothingActiveSettle{250};

    // Opens the connection when it is not open yet. Notices need a Qt application object on this thread;
    // the queries work without one. Windows of this process are the agent's own.
    EwmhWorkspace(std::shared_ptr<X11ClientWindows> clients, Scheduler& scheduler,
                  std::string ownBundleId = agentBundleId);
    ~EwmhWorkspace() override;
    EwmhWorkspace(const EwmhWorkspace&) = delete;
    EwmhWorkspace& operator=(const EwmhWorkspace&) = delete;

    std::vector<RunningApplication> runningApplications() override;
    std::optional<std::string> frontmostBundleId() override;
    std::optional<std::string> ownBundleId() override;
    bool secureInputEnabled() override;

    Subscription onActivation(Notice notice) override;
    Subscription onLaunch(Notice notice) override;
    Subscription onTermination(Notice notice) override;

    // Whether the display answers; false without one, and after the connection is lost.
    bool connected() const { return connection_->connected(); }

private:
    using WindowId = unsigned long;

    struct Atoms;

    void attach();
    std::vector<WindowId> clientList();
    std::optional<std::string> bundleIdOf(const X11ClientWindows::Client& client) const;
    void forget();
    void stopNothingActive();
    void handleEvent(const _XEvent& event) override;
    void eventsDispatched() override;

    std::shared_ptr<X11ClientWindows> clients_;
    std::shared_ptr<X11Connection> connection_;
    Scheduler& scheduler_;
    std::string own_;
    std::unique_ptr<Atoms> atoms_;
    std::size_t connectedListener_ = 0;
    bool activated_ = false;
    bool launched_ = false;
    bool terminated_ = false;
    std::vector<WindowId> lastClients_;
    // What runningApplications made of the clients of runningRevision_.
    std::vector<RunningApplication> running_;
    std::optional<std::uint64_t> runningRevision_;
    // Runs while no window has been active for less than nothingActiveSettle.
    std::shared_ptr<TimerToken> nothingActive_;

    ObserverList<> activation_;
    ObserverList<> launch_;
    ObserverList<> termination_;
    Lifetime lifetime_;
};

}  // namespace kovrel
