#include "platform/linux/X11DesktopApplications.h"

// Before Qt: GLib's headers name struct fields "signals", which Qt defines as a macro.
#include <gio/gdesktopappinfo.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "platform/linux/ChildProcessSetup.h"
#include "platform/linux/GioHandles.h"
#include "platform/linux/SessionBus.h"
#include "platform/linux/XdgApplicationCatalog.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kovrel {

namespace fs = std::filesystem;

namespace {

struct GErrorHolder {
    GError* error = nullptr;
    ~GErrorHolder() {
        if (error != nullptr) g_error_free(error);
    }
    std::string message() const {
        return error != nullptr && error->message != nullptr ? error->message : "unknown error";
    }
};

// Whether the process exists and has not ended: one that ended stays listed until its parent reaps it.
bool processRuns(int pid) {
    std::ifstream in(fs::path("/proc") / std::to_string(pid) / "stat");
    std::string stat;
    if (!in || !std::getline(in, stat)) return false;
    // The state follows the command name in parentheses, which may itself hold ") ".
    const auto end = stat.rfind(") ");
    if (end == std::string::npos || end + 2 >= stat.size()) return false;
    const char state = stat[end + 2];
    return state != 'Z' && state != 'X';
}

// A launch context that announces each launch to the window manager by the X startup-notification
// protocol (a busy cursor, and focus for the new window); GIO hands the id to the program in
// DESKTOP_STARTUP_ID, and the program ends the sequence when its window shows.
struct StartupContext {
    GAppLaunchContext parent;
    X11DesktopApplications* owner;
};
struct StartupContextClass {
    GAppLaunchContextClass parent;
};

G_DEFINE_TYPE(StartupContext, startup_context, G_TYPE_APP_LAUNCH_CONTEXT)

char* startupId(GAppLaunchContext* context, GAppInfo* info, GList* /*files*/) {
    auto* self = reinterpret_cast<StartupContext*>(context);
    const char* name = g_app_info_get_display_name(info);
    const auto id = self->owner->beginStartup(name != nullptr ? name : "");
    return id ? g_strdup(id->c_str()) : nullptr;
}

void startupFailed(GAppLaunchContext* context, const char* id) {
    if (id != nullptr) reinterpret_cast<StartupContext*>(context)->owner->endStartup(id);
}

void startup_context_class_init(StartupContextClass* type) {
    auto* base = G_APP_LAUNCH_CONTEXT_CLASS(type);
    base->get_startup_notify_id = startupId;
    base->launch_failed = startupFailed;
}

void startup_context_init(StartupContext* context) {
    context->owner = nullptr;
}

// A value of the startup-notification messages: quoted, with quotes and backslashes escaped.
std::string quoted(const std::string& value) {
    std::string out = "\"";
    for (const char c : value) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

X11DesktopApplications::X11DesktopApplications(std::shared_ptr<X11ClientWindows> clients,
                                               ApplicationIdentityResolver& resolver)
    : clients_(std::move(clients)), connection_(clients_->connection()), resolver_(resolver), windows_(clients_) {}

X11DesktopApplications::~X11DesktopApplications() {
    if (announcer_ != 0 && announcerGeneration_ == connection_->generation())
        connection_->sync([&](Display* display) { XDestroyWindow(display, announcer_); });
}

std::optional<std::string> X11DesktopApplications::beginStartup(const std::string& name) {
    if (!connection_->connect()) return std::nullopt;
    // The time of the press, as the window manager's focus-stealing prevention weighs it against the
    // user's latest input; without it the new window may open behind the one in front.
    const auto time = serverTime();
    if (!time) return std::nullopt;
    const std::string id = "kovrel-agent-" + std::to_string(getpid()) + "-" + std::to_string(++startups_) + "-" +
                           clients_->hostName() + "_TIME" + std::to_string(*time);
    if (!sendStartupMessage("new: ID=" + quoted(id) + " NAME=" + quoted(name) +
                            " SCREEN=" + std::to_string(DefaultScreen(connection_->display()))))
        return std::nullopt;
    return id;
}

std::optional<unsigned long> X11DesktopApplications::serverTime() {
    const auto property = connection_->atom("_KOVREL_SERVER_TIME");
    std::optional<unsigned long> time;
    const auto error = connection_->sync([&](Display* display) {
        ensureAnnouncer(display);
        // A property change is stamped with the server's time; its notice comes back before the round
        // trip of sync ends, so it is in the queue when the requests return.
        const unsigned char byte = 0;
        XChangeProperty(display, announcer_, property, XA_STRING, 8, PropModeReplace, &byte, 1);
        XSync(display, False);
        XEvent event{};
        while (XCheckTypedWindowEvent(display, announcer_, PropertyNotify, &event)) {
            if (event.xproperty.atom == property) time = event.xproperty.time;
        }
    });
    if (error || !connection_->connected() || !time || *time == 0) return std::nullopt;
    return time;
}

void X11DesktopApplications::endStartup(const std::string& id) {
    sendStartupMessage("remove: ID=" + quoted(id));
}

bool X11DesktopApplications::sendStartupMessage(const std::string& text) {
    if (!connection_->connect()) return false;
    const auto begin = connection_->atom("_NET_STARTUP_INFO_BEGIN");
    const auto more = connection_->atom("_NET_STARTUP_INFO");
    const auto error = connection_->sync([&](Display* display) {
        ensureAnnouncer(display);
        // In pieces of 20 bytes, the text's closing NUL included.
        const std::string message = text + '\0';
        for (std::size_t offset = 0; offset < message.size(); offset += 20) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = announcer_;
            event.xclient.message_type = offset == 0 ? begin : more;
            event.xclient.format = 8;
            message.copy(event.xclient.data.b, 20, offset);
            XSendEvent(display, connection_->rootWindow(), False, PropertyChangeMask, &event);
        }
    });
    return !error && connection_->connected();
}

void X11DesktopApplications::ensureAnnouncer(Display* display) {
    // The messages name a window of the sender's own; its property changes tell the server's time.
    if (announcer_ != 0 && announcerGeneration_ == connection_->generation()) return;
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    announcer_ = XCreateWindow(display, connection_->rootWindow(), -1, -1, 1, 1, 0, CopyFromParent, InputOnly,
                               CopyFromParent, CWEventMask, &attributes);
    announcerGeneration_ = connection_->generation();
}

bool X11DesktopApplications::isAcceptableId(const std::string& bundleId) {
    return XdgApplicationCatalog::isAcceptableId(bundleId);
}

std::string X11DesktopApplications::applicationKey(const std::optional<std::string>& bundleId,
                                                   const std::string& processKey) {
    // Hiding acts on the whole application; a copy that no entry claims is all there is of it.
    return bundleId ? "app:" + *bundleId : "process:" + processKey;
}

std::vector<ApplicationProcess> X11DesktopApplications::processes() {
    const auto& clients = clients_->clients();
    if (!connection_->connected()) return {};
    if (copiesRevision_ != clients_->revision()) {
        copies_.clear();
        present_.clear();
        shown_.clear();
        std::map<std::string, std::size_t> byKey;
        for (const auto& client : clients) {
            // A process that shows windows of two applications runs a copy of each.
            const std::string key = client.processKey + '\n' + client.bundleId.value_or("");
            auto [at, added] = byKey.try_emplace(key, copies_.size());
            if (added) {
                Copy copy;
                copy.process.pid = client.localPid;
                copy.process.bundleId = client.bundleId;
                if (!client.location.empty()) copy.process.location = client.location;
                copy.process.regular = false;
                copy.applicationKey = applicationKey(client.bundleId, client.processKey);
                copies_.push_back(std::move(copy));
            }
            Copy& copy = copies_[at->second];
            copy.process.regular = copy.process.regular || client.regular;
            present_.insert(copy.applicationKey);
            // Applications with a window that is not minimised are not hidden (any more).
            if (!client.minimized) shown_.insert(copy.applicationKey);
        }
        copiesRevision_ = clients_->revision();
    }
    std::erase_if(hidden_, [&](const auto& hidden) {
        return present_.count(hidden.first) == 0 || shown_.count(hidden.first) != 0;
    });
    std::vector<ApplicationProcess> running;
    running.reserve(copies_.size());
    for (const auto& copy : copies_) {
        running.push_back(copy.process);
        running.back().hidden = hidden_.count(copy.applicationKey) != 0;
    }
    return running;
}

std::vector<ApplicationProcess> X11DesktopApplications::runningApplications() {
    return processes();
}

std::vector<ApplicationProcess> X11DesktopApplications::runningApplications(const std::string& bundleId) {
    auto running = processes();
    std::erase_if(running, [&](const ApplicationProcess& process) { return process.bundleId != bundleId; });
    return running;
}

std::optional<ApplicationProcess> X11DesktopApplications::runningApplication(std::int32_t pid) {
    if (pid <= 0) return std::nullopt;
    for (auto& process : processes()) {
        if (process.pid == pid) return std::move(process);
    }
    // A process without windows still runs; only what its process says can name it then.
    if (!processRuns(pid)) return std::nullopt;
    ApplicationProcess process;
    process.pid = pid;
    process.regular = false;
    if (auto entry = resolver_.resolve({.pid = pid})) {
        process.bundleId = entry->id;
        if (!entry->path.empty()) process.location = entry->path.string();
    }
    return process;
}

std::optional<ApplicationProcess> X11DesktopApplications::frontmostApplication() {
    const auto* active = clients_->active();
    // A window just minimised may still be named active until the manager moves the focus on; nothing is in
    // front then.
    if (active == nullptr || active->minimized) return std::nullopt;
    const int pid = active->localPid;
    const auto bundleId = active->bundleId;
    for (auto& process : processes()) {
        if (process.bundleId == bundleId && process.pid == pid) return std::move(process);
    }
    return std::nullopt;
}

bool X11DesktopApplications::isWindowOf(const X11ClientWindows::Client& client, const ApplicationProcess& application) {
    return application.bundleId ? client.bundleId == application.bundleId
                                : application.pid > 0 && !client.bundleId && client.localPid == application.pid;
}

std::vector<const X11ClientWindows::Client*> X11DesktopApplications::windowsOf(const ApplicationProcess& application) {
    std::vector<const X11ClientWindows::Client*> windows;
    for (const auto* client : clients_->frontToBack()) {
        if (isWindowOf(*client, application)) windows.push_back(client);
    }
    return windows;
}

bool X11DesktopApplications::hasActiveWindow(const std::vector<WindowHandle>& windows) {
    const auto* active = clients_->active();
    // A window just minimised may still be named active until the manager moves the focus on.
    return active != nullptr && !active->minimized &&
           std::find(windows.begin(), windows.end(), active->handle) != windows.end();
}

void X11DesktopApplications::hide(const ApplicationProcess& application) {
    // Every window of the application, whichever copy shows it; those the user had minimised already stay
    // so when it comes back.
    std::vector<WindowHandle> shown;
    std::string key;
    for (const auto* client : windowsOf(application)) {
        key = applicationKey(client->bundleId, client->processKey);
        if (!client->minimized) shown.push_back(client->handle);
    }
    std::vector<WindowHandle> minimized;
    for (const WindowHandle window : shown) {
        if (windows_.setFlag(window, WindowFlag::minimized, true) == WindowStatus::success)
            minimized.push_back(window);
    }
    if (!minimized.empty()) hidden_[key] = std::move(minimized);
}

std::optional<std::string> X11DesktopApplications::installedApplicationLocation(const std::string& bundleId) {
    // Checked before the id reaches any file name: "../x" or "/etc/x" must find nothing.
    if (!isAcceptableId(bundleId)) return std::nullopt;
    const std::string desktopId = bundleId + ".desktop";
    GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new(desktopId.c_str()));
    if (!info) return std::nullopt;
    const char* file = g_desktop_app_info_get_filename(info.get());
    if (file == nullptr) return std::nullopt;
    return std::string(file);
}

void X11DesktopApplications::openApplication(const std::string& location, bool activates,
                                             OpenCompletion completion) {
    open(location, activates, std::nullopt, std::move(completion));
}

void X11DesktopApplications::bringForward(const std::string& location, WindowHandle raised,
                                          OpenCompletion completion) {
    open(location, true, raised, std::move(completion));
}

void X11DesktopApplications::open(const std::string& location, bool activates,
                                  std::optional<WindowHandle> raised, OpenCompletion completion) {
    // A copy that runs already is brought forward rather than started again.
    for (const auto& process : processes()) {
        if (process.location != location) continue;
        if (!activates) {
            complete(std::move(completion), std::nullopt);
            return;
        }
        if (const auto hidden = hidden_.find(applicationKey(process.bundleId, "")); hidden != hidden_.end()) {
            // Showing a hidden application again brings back every window hiding took away, the front one
            // last so that it ends in front.
            const auto windows = std::move(hidden->second);
            hidden_.erase(hidden);
            bool shown = false;
            for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
                const auto minimized = windows_.flag(*window, WindowFlag::minimized);
                if (minimized.status != WindowStatus::success || !minimized.value.value_or(false)) continue;
                shown = windows_.setFlag(*window, WindowFlag::minimized, false) == WindowStatus::success || shown;
            }
            if (shown) {
                complete(std::move(completion), std::nullopt);
                return;
            }
        }
        // A window just raised goes first, whatever the stacking order and the active window still show: the
        // manager may not have carried out that raise yet, and raising the old front window would undo it.
        // Nothing is read back for it: an answer would have to wait for the manager's work on that raise.
        if (raised) {
            const auto* client = clients_->find(*raised);
            if (client != nullptr && isWindowOf(*client, process) &&
                windows_.raise(*raised) == WindowStatus::success) {
                complete(std::move(completion), std::nullopt);
                return;
            }
        }
        std::vector<WindowHandle> windows;
        for (const auto* client : windowsOf(process)) windows.push_back(client->handle);
        if (!windows.empty() && hasActiveWindow(windows)) {
            // Already in front: raising its front window again changes nothing.
            complete(std::move(completion), std::nullopt);
            return;
        }
        if (windows.empty()) continue;
        if (windows_.raise(windows.front()) == WindowStatus::success) {
            complete(std::move(completion), std::nullopt);
            return;
        }
    }
    complete(std::move(completion), launch(location));
}

std::optional<std::string> X11DesktopApplications::launch(const std::string& location) {
    GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(location.c_str()));
    if (!info) return "no application at " + location;
    GObjectPtr<GAppLaunchContext> context(
        static_cast<GAppLaunchContext*>(g_object_new(startup_context_get_type(), nullptr)));
    reinterpret_cast<StartupContext*>(context.get())->owner = this;
    // The agent's guard against starting a session bus is the agent's own: a program started for the user
    // looks for the bus as it would from the user's launcher.
    if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        bus != nullptr && std::string_view(bus) == SessionBus::unreachableAddress) {
        g_app_launch_context_unsetenv(context.get(), "DBUS_SESSION_BUS_ADDRESS");
    }
    std::vector<GPid> pids;
    const auto launched = [](GDesktopAppInfo* /*info*/, GPid pid, gpointer data) {
        static_cast<std::vector<GPid>*>(data)->push_back(pid);
    };
    // What the program prints is not the agent's to log: its output goes nowhere, as a launcher's does
    // without a terminal.
    const int nowhere = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    GErrorHolder error;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an intermediate child that it reaps
    // itself; the pid reported is the program's own.
    const gboolean ok = g_desktop_app_info_launch_uris_as_manager_with_fds(
        info.get(), nullptr, context.get(), G_SPAWN_SEARCH_PATH, &ChildProcessSetup::restoreInChild, nullptr,
        launched, &pids, -1, nowhere, nowhere, &error.error);
    if (nowhere >= 0) ::close(nowhere);
    if (!ok) return error.message();
    for (const GPid pid : pids) resolver_.recordLaunch(pid, location);
    return std::nullopt;
}

void X11DesktopApplications::complete(OpenCompletion completion, std::optional<std::string> error) {
    // Everything here is done by the time it returns: the answer goes out at once, ahead of whatever the
    // window manager's reply to the request will make the agent tell the phones.
    completion(std::move(error));
}

}  // namespace kovrel
