/*
 * Tracks the desktop's running applications and the active window by watching the root window for
 * changes to _NET_CLIENT_LIST and _NET_ACTIVE_WINDOW. The constructor registers for events and
 * connections; attach() drops what was learnt, fetches the atoms and reads a first client list.
 * handleEvent only sets flags and compares client lists, and eventsDispatched turns those flags
 * into launch, termination and activation notices, delaying the report of nothing active through
 * the scheduler. runningApplications groups client windows by process and bundle id and caches the
 * result per revision of X11ClientWindows.
 */
#include "platform/linux/EwmhWorkspace.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <set>
#include <utility>

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kovrel {

struct EwmhWorkspace::Atoms {
    Atom clientList = None;
    Atom activeWindow = None;
};

EwmhWorkspace::EwmhWorkspace(std::shared_ptr<X11ClientWindows> clients, Scheduler& scheduler,
                             std::string ownBundleId)
    : clients_(std::move(clients)),
      connection_(clients_->connection()),
      scheduler_(scheduler),
      own_(std::move(ownBundleId)),
      atoms_(std::make_unique<Atoms>()) {
    connection_->addEventListener(*this);
    // attach() runs again each time the connection reports it is connected, so atoms and the event
    // mask are set up anew on every display opened.
    connectedListener_ = connection_->onConnected([this] { attach(); });
    if (connection_->connected()) {
        attach();
    } else {
        // Without a display yet, attach() is left to the listener registered just above.
        connection_->connect();
    }
}

EwmhWorkspace::~EwmhWorkspace() {
    // The connection is shared and may outlive this object, so both listeners must go before it is
    // destroyed.
    connection_->removeConnectedListener(connectedListener_);
    connection_->removeEventListener(*this);
}

void EwmhWorkspace::attach() {
    // A display opened again may be another server: nothing learnt from the old one holds.
    forget();
    const auto atom = [this](const char* name) { return connection_->atom(name); };
    atoms_->clientList = atom("_NET_CLIENT_LIST");
    atoms_->activeWindow = atom("_NET_ACTIVE_WINDOW");
    // Without PropertyChangeMask on the root window no PropertyNotify reaches handleEvent, and no
    // notice would ever come.
    connection_->addEventMask(connection_->rootWindow(), PropertyChangeMask);
    // The baseline for handleEvent's comparison; without it, the first change would count every
    // existing window as launched.
    lastClients_ = clientList();
}

void EwmhWorkspace::forget() {
    lastClients_.clear();
    // Flags pending from the old display, and a pending nothing-active timer, would otherwise fire
    // for the new one.
    activated_ = launched_ = terminated_ = false;
    stopNothingActive();
}

void EwmhWorkspace::stopNothingActive() {
    if (nothingActive_) nothingActive_->cancel();
    nothingActive_.reset();
}

std::vector<EwmhWorkspace::WindowId> EwmhWorkspace::clientList() {
    if (!connected()) return {};
    // A window that vanished meanwhile has no properties left: it reads as empty, like a missing one.
    auto windows = connection_->readLongs(connection_->rootWindow(), atoms_->clientList, XA_WINDOW);
    // connected() is checked again because the read itself can lose the connection; either way the
    // list reads as empty.
    if (!windows || !connected()) return {};
    return std::move(windows).value();
}

std::optional<std::string> EwmhWorkspace::bundleIdOf(const X11ClientWindows::Client& client) const {
    // Windows of this process belong to own_; an empty own_ leaves them without a bundle id.
    if (client.own) return own_.empty() ? std::nullopt : std::optional<std::string>(own_);
    return client.bundleId;
}

std::vector<RunningApplication> EwmhWorkspace::runningApplications() {
    if (!connection_->connect()) return {};
    const auto& clients = clients_->clients();
    if (!connected()) return {};
    // runningRevision_ starts empty, so the first call always computes; later calls reuse running_
    // until the clients' revision moves.
    if (runningRevision_ == clients_->revision()) return running_;

    struct Process {
        std::optional<std::string> bundleId;
        bool regular = false;
    };
    std::vector<std::string> order;
    std::map<std::string, Process> processes;
    // A process that shows windows of two applications runs a copy of each.
    for (const auto& client : clients) {
        auto bundleId = bundleIdOf(client);
        // For process "p" showing windows of bundles "a" and "b", the keys "p\na" and "p\nb" give
        // two entries; a window without a bundle id keys as "p\n".
        const std::string key = client.processKey + '\n' + bundleId.value_or("");
        auto [at, added] = processes.try_emplace(key);
        // order keeps first appearance, since the map itself sorts by key.
        if (added) order.push_back(key);
        at->second.bundleId = std::move(bundleId);
        // One regular window makes the whole entry regular.
        at->second.regular = at->second.regular || client.regular;
    }
    running_.clear();
    for (const auto& key : order) {
        const auto& process = processes[key];
        running_.push_back({process.bundleId, process.regular});
    }
    runningRevision_ = clients_->revision();
    return running_;
}

std::optional<std::string> EwmhWorkspace::frontmostBundleId() {
    if (!connection_->connect()) return std::nullopt;
    const auto* active = clients_->active();
    if (active == nullptr) return std::nullopt;
    return bundleIdOf(*active);
}

std::optional<std::string> EwmhWorkspace::ownBundleId() {
    if (own_.empty()) return std::nullopt;
    return own_;
}

bool EwmhWorkspace::secureInputEnabled() {
    return false;
}

Subscription EwmhWorkspace::onActivation(Notice notice) {
    return activation_.observe(std::move(notice));
}
Subscription EwmhWorkspace::onLaunch(Notice notice) {
    return launch_.observe(std::move(notice));
}
Subscription EwmhWorkspace::onTermination(Notice notice) {
    return termination_.observe(std::move(notice));
}

void EwmhWorkspace::handleEvent(const XEvent& event) {
    if (event.type != PropertyNotify || event.xproperty.window != connection_->rootWindow()) return;
    if (event.xproperty.atom == atoms_->activeWindow) activated_ = true;
    if (event.xproperty.atom == atoms_->clientList) {
        auto now = clientList();
        if (!connected()) return;
        const std::set<WindowId> before(lastClients_.begin(), lastClients_.end());
        const std::set<WindowId> after(now.begin(), now.end());
        // Flags only ever turn on here and accumulate until eventsDispatched; with before {1,2}
        // and after {2,3}, both launched_ and terminated_ become true.
        for (const auto window : after) launched_ = launched_ || before.count(window) == 0;
        for (const auto window : before) terminated_ = terminated_ || after.count(window) == 0;
        lastClients_ = std::move(now);
    }
}

void EwmhWorkspace::eventsDispatched() {
    // The flags are cleared even when disconnected, so stale ones never fire after a reconnect.
    const bool activated = std::exchange(activated_, false);
    const bool launched = std::exchange(launched_, false);
    const bool terminated = std::exchange(terminated_, false);
    if (!connected()) return;
    // A new window usually takes the focus as well: tell of the launch before the activation.
    if (launched) launch_.notify();
    if (terminated) termination_.notify();
    if (!activated) return;
    // A window is active again: a pending nothing-active timer is cancelled, so the gap of a focus
    // switch is never told.
    if (clients_->active() != nullptr) {
        stopNothingActive();
        activation_.notify();
    } else if (!nothingActive_ || !nothingActive_->isActive()) {
        // Told when it lasts, counted from the first moment nothing was active.
        nothingActive_ = scheduler_.after(nothingActiveSettle, lifetime_.guard([this] {
            // Checked again at the deadline: a window active by then means no notice.
            if (connected() && clients_->active() == nullptr) activation_.notify();
        }));
    }
}

}  // namespace kovrel
