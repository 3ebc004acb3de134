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
    Atom wmPid = None;
    Atom windowType = None;
    Atom windowTypeNormal = None;
    Atom wmState = None;
    Atom skipTaskbar = None;
    std::vector<Atom> knownWindowTypes;
};

EwmhWorkspace::EwmhWorkspace(std::shared_ptr<X11Connection> connection, ApplicationIdentityResolver& resolver,
                             std::string ownBundleId)
    : connection_(std::move(connection)),
      resolver_(resolver),
      own_(std::move(ownBundleId)),
      atoms_(std::make_unique<Atoms>()) {
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) == 0) hostName_ = host;

    connection_->addEventListener(*this);
    connectedListener_ = connection_->onConnected([this] { attach(); });
    if (connection_->connected()) {
        attach();
    } else {
        connection_->connect();
    }
}

EwmhWorkspace::~EwmhWorkspace() {
    connection_->removeConnectedListener(connectedListener_);
    connection_->removeEventListener(*this);
}

void EwmhWorkspace::attach() {
    // A display opened again may be another server: nothing learnt from the old one holds.
    forget();
    const auto atom = [this](const char* name) { return connection_->atom(name); };
    atoms_->clientList = atom("_NET_CLIENT_LIST");
    atoms_->activeWindow = atom("_NET_ACTIVE_WINDOW");
    atoms_->wmPid = atom("_NET_WM_PID");
    atoms_->windowType = atom("_NET_WM_WINDOW_TYPE");
    atoms_->windowTypeNormal = atom("_NET_WM_WINDOW_TYPE_NORMAL");
    atoms_->wmState = atom("_NET_WM_STATE");
    atoms_->skipTaskbar = atom("_NET_WM_STATE_SKIP_TASKBAR");
    atoms_->knownWindowTypes.clear();
    for (const char* type :
         {"_NET_WM_WINDOW_TYPE_DESKTOP", "_NET_WM_WINDOW_TYPE_DOCK", "_NET_WM_WINDOW_TYPE_TOOLBAR",
          "_NET_WM_WINDOW_TYPE_MENU", "_NET_WM_WINDOW_TYPE_UTILITY", "_NET_WM_WINDOW_TYPE_SPLASH",
          "_NET_WM_WINDOW_TYPE_DIALOG", "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU", "_NET_WM_WINDOW_TYPE_POPUP_MENU",
          "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION", "_NET_WM_WINDOW_TYPE_COMBO",
          "_NET_WM_WINDOW_TYPE_DND", "_NET_WM_WINDOW_TYPE_NORMAL"})
        atoms_->knownWindowTypes.push_back(atom(type));

    connection_->addEventMask(connection_->rootWindow(), PropertyChangeMask);
    lastClients_ = clientList();
}

void EwmhWorkspace::forget() {
    lastClients_.clear();
    facts_.clear();
    activated_ = launched_ = terminated_ = false;
}

std::vector<unsigned long> EwmhWorkspace::longs(WindowId window, unsigned long property, unsigned long type) {
    // A window that vanished meanwhile has no properties left: it reads as empty, like a missing one.
    auto values = connection_->readLongs(window, property, type);
    if (!values) return {};
    return std::move(values).value();
}

std::optional<std::string> EwmhWorkspace::text(WindowId window, unsigned long property) {
    auto value = connection_->readText(window, property);
    if (!value) return std::nullopt;
    return std::move(value).value();
}

std::vector<EwmhWorkspace::WindowId> EwmhWorkspace::clientList() {
    if (!connected()) return {};
    auto windows = longs(connection_->rootWindow(), atoms_->clientList, XA_WINDOW);
    if (!connected()) return {};
    return windows;
}

bool EwmhWorkspace::isRegular(WindowId window) {
    const auto state = longs(window, atoms_->wmState, XA_ATOM);
    if (std::find(state.begin(), state.end(), atoms_->skipTaskbar) != state.end()) return false;
    // The first type this side knows is the one that counts; a window without a type is normal unless it
    // is transient for another window, which makes it a dialog.
    for (const auto type : longs(window, atoms_->windowType, XA_ATOM)) {
        const auto& known = atoms_->knownWindowTypes;
        if (std::find(known.begin(), known.end(), type) != known.end())
            return type == atoms_->windowTypeNormal;
    }
    Window transientFor = None;
    Status found = 0;
    connection_->sync(
        [&](Display* display) { found = XGetTransientForHint(display, window, &transientFor); });
    return found == 0 || transientFor == None;
}

const EwmhWorkspace::WindowFacts& EwmhWorkspace::factsOf(WindowId window) {
    if (auto known = facts_.find(window); known != facts_.end()) return known->second;

    WindowFacts facts;
    const auto pids = longs(window, atoms_->wmPid, XA_CARDINAL);
    const long pid = pids.empty() ? 0 : static_cast<long>(pids.front());
    // A process id means something here only when the window's client runs on this machine.
    const auto machine = text(window, XA_WM_CLIENT_MACHINE);
    const bool local = !machine || machine->empty() || *machine == hostName_;
    if (pid > 0 && pid <= INT_MAX && local) {
        facts.localPid = static_cast<int>(pid);
        facts.processKey = "pid:" + std::to_string(pid);
    } else if (pid > 0) {
        facts.processKey = "remote:" + machine.value_or("") + ":" + std::to_string(pid);
    } else {
        facts.processKey = "window:" + std::to_string(window);
    }
    facts.bundleId = resolve(window, facts.localPid);
    return facts_.emplace(window, std::move(facts)).first->second;
}

std::optional<std::string> EwmhWorkspace::resolve(WindowId window, int localPid) {
    if (localPid != 0 && localPid == static_cast<int>(getpid()))
        return own_.empty() ? std::nullopt : std::optional<std::string>(own_);
    auto entry =
        resolver_.resolve(ApplicationIdentityResolver::describeWindow(*connection_, window, localPid));
    if (!entry) return std::nullopt;
    return std::move(entry->id);
}

std::vector<RunningApplication> EwmhWorkspace::runningApplications() {
    std::vector<RunningApplication> running;
    if (!connection_->connect()) return running;

    struct Process {
        std::optional<std::string> bundleId;
        bool regular = false;
    };
    std::vector<std::string> order;
    std::map<std::string, Process> processes;
    for (const auto window : clientList()) {
        const auto& facts = factsOf(window);
        const bool regular = isRegular(window);
        if (!connected()) break;
        auto [at, added] = processes.try_emplace(facts.processKey);
        if (added) order.push_back(facts.processKey);
        if (!at->second.bundleId) at->second.bundleId = facts.bundleId;
        at->second.regular = at->second.regular || regular;
    }
    if (!connected()) return {};
    for (const auto& key : order) {
        const auto& process = processes[key];
        running.push_back({process.bundleId, process.regular});
    }
    return running;
}

std::optional<std::string> EwmhWorkspace::frontmostBundleId() {
    if (!connection_->connect()) return std::nullopt;
    const auto active = longs(connection_->rootWindow(), atoms_->activeWindow, XA_WINDOW);
    std::optional<std::string> bundleId;
    if (!active.empty() && active.front() != None) {
        const auto& facts = factsOf(active.front());
        bundleId = facts.bundleId;
        // A dialog or helper window may not say which application it belongs to; its process's other
        // windows may.
        if (!bundleId && facts.localPid != 0) {
            const auto key = facts.processKey;
            for (const auto window : clientList()) {
                const auto& other = factsOf(window);
                if (other.processKey == key && other.bundleId) {
                    bundleId = other.bundleId;
                    break;
                }
            }
        }
    }
    if (!connected()) return std::nullopt;
    return bundleId;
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
        for (const auto window : after) launched_ = launched_ || before.count(window) == 0;
        for (const auto window : before) terminated_ = terminated_ || after.count(window) == 0;
        // The server reuses the ids of destroyed windows: forget what was learnt about them.
        std::erase_if(facts_, [&](const auto& known) { return after.count(known.first) == 0; });
        lastClients_ = std::move(now);
    }
}

void EwmhWorkspace::eventsDispatched() {
    const bool activated = std::exchange(activated_, false);
    const bool launched = std::exchange(launched_, false);
    const bool terminated = std::exchange(terminated_, false);
    if (!connected()) return;
    // A new window usually takes the focus as well: tell of the launch before the activation.
    if (launched) launch_.notify();
    if (terminated) termination_.notify();
    if (activated) activation_.notify();
}

}  // namespace kovrel
