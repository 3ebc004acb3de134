#include "platform/linux/X11DesktopApplications.h"

// Before Qt: GLib's headers name struct fields "signals", which Qt defines as a macro.
#include <gio/gdesktopappinfo.h>
#include <fcntl.h>
#include <gio/gio.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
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

X11DesktopApplications::X11DesktopApplications(std::shared_ptr<X11Connection> connection,
                                               ApplicationIdentityResolver& resolver)
    : connection_(std::move(connection)), resolver_(resolver), windows_(connection_) {
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) == 0) hostName_ = host;
}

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
                           hostName_ + "_TIME" + std::to_string(*time);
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

std::vector<X11DesktopApplications::Client> X11DesktopApplications::clients() {
    std::vector<Client> found;
    if (!connection_->connect()) return found;
    const auto clientList = connection_->atom("_NET_CLIENT_LIST");
    const auto wmPid = connection_->atom("_NET_WM_PID");
    auto listed = connection_->readLongs(connection_->rootWindow(), clientList, XA_WINDOW);
    if (!listed) return found;
    for (const auto window : listed.value()) {
        // A window closed meanwhile reads as one without a process, and is left out like one.
        const auto pids = connection_->readLongs(window, wmPid, XA_CARDINAL);
        if (!pids || pids.value().empty()) continue;
        const auto pid = static_cast<long>(pids.value().front());
        if (pid <= 0 || pid > INT_MAX) continue;
        // A process id means something here only when the window's client runs on this machine.
        const auto machine = connection_->readText(window, XA_WM_CLIENT_MACHINE);
        if (!machine) continue;
        if (machine.value() && !machine.value()->empty() && *machine.value() != hostName_) continue;
        found.push_back({window, static_cast<int>(pid)});
    }
    return found;
}

bool X11DesktopApplications::isRegular(WindowId window) {
    const auto state = connection_->readLongs(window, connection_->atom("_NET_WM_STATE"), XA_ATOM);
    if (!state) return false;
    const auto skipTaskbar = connection_->atom("_NET_WM_STATE_SKIP_TASKBAR");
    if (std::find(state.value().begin(), state.value().end(), skipTaskbar) != state.value().end())
        return false;
    const auto subrole = windows_.subrole(window);
    return subrole.status == WindowStatus::success && subrole.value == standardWindowSubrole;
}

bool X11DesktopApplications::isMinimized(WindowId window) {
    const auto minimized = windows_.flag(window, WindowFlag::minimized);
    return minimized.status == WindowStatus::success && minimized.value.value_or(false);
}

std::vector<ApplicationProcess> X11DesktopApplications::processes() {
    struct Facts {
        ApplicationIdentityResolver::Program program;
        bool regular = false;
        bool allMinimized = true;
    };
    std::vector<int> order;
    std::map<int, Facts> byPid;
    for (const auto& client : clients()) {
        auto [at, added] = byPid.try_emplace(client.pid);
        Facts& facts = at->second;
        if (added) {
            order.push_back(client.pid);
            facts.program.pid = client.pid;
        }
        // The process's first window that says anything of itself speaks for it.
        if (facts.program.className.empty() && facts.program.instanceName.empty() &&
            facts.program.applicationId.empty() && facts.program.desktopFile.empty())
            facts.program =
                ApplicationIdentityResolver::describeWindow(*connection_, client.window, client.pid);
        facts.regular = facts.regular || isRegular(client.window);
        facts.allMinimized = facts.allMinimized && isMinimized(client.window);
    }
    if (!connection_->connected()) return {};

    std::vector<ApplicationProcess> running;
    for (const int pid : order) {
        const Facts& facts = byPid[pid];
        ApplicationProcess process;
        process.pid = pid;
        if (auto entry = resolver_.resolve(facts.program)) {
            process.bundleId = entry->id;
            if (!entry->path.empty()) process.location = entry->path.string();
        }
        process.regular = facts.regular;
        if (hidden_.count(pid) != 0 && !facts.allMinimized) hidden_.erase(pid);
        process.hidden = hidden_.count(pid) != 0;
        running.push_back(std::move(process));
    }
    // Records of processes without windows any more go too.
    std::erase_if(hidden_, [&](int pid) { return byPid.count(pid) == 0; });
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
    if (!connection_->connect()) return std::nullopt;
    const auto active =
        connection_->readLongs(connection_->rootWindow(), connection_->atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    if (!active || active.value().empty() || active.value().front() == None) return std::nullopt;
    const auto window = active.value().front();
    // A window just minimised may still be named active until the manager moves the focus on; nothing is in
    // front then.
    if (isMinimized(window)) return std::nullopt;
    for (const auto& client : clients()) {
        if (client.window != window) continue;
        for (auto& process : processes()) {
            if (process.pid == client.pid) return std::move(process);
        }
    }
    return std::nullopt;
}

bool X11DesktopApplications::hasActiveWindow(const std::vector<WindowHandle>& windows) {
    const auto active =
        connection_->readLongs(connection_->rootWindow(), connection_->atom("_NET_ACTIVE_WINDOW"), XA_WINDOW);
    if (!active || active.value().empty() || active.value().front() == None) return false;
    const WindowHandle window = active.value().front();
    // A window just minimised may still be named active until the manager moves the focus on.
    return std::find(windows.begin(), windows.end(), window) != windows.end() && !isMinimized(window);
}

void X11DesktopApplications::hide(const ApplicationProcess& application) {
    if (application.pid <= 0) return;
    bool any = false;
    for (const auto& client : clients()) {
        if (client.pid != application.pid) continue;
        any = windows_.setFlag(client.window, WindowFlag::minimized, true) == WindowStatus::success || any;
    }
    if (any) hidden_.insert(application.pid);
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
        const auto windows = windows_.windows(process.pid);
        if (windows.status == WindowStatus::success && !windows.value->empty() &&
            hasActiveWindow(*windows.value)) {
            // Already in front. Raising its front window now could undo a raise of another of its windows
            // that was just asked for (focusing a window by reference) and that the window manager has not
            // carried out yet: the stacking order still shows the old front window then.
            complete(std::move(completion), std::nullopt);
            return;
        }
        if (windows.status != WindowStatus::success || windows.value->empty()) continue;
        // A window just raised goes first, whatever the stacking order still shows: the manager may not
        // have carried out that raise yet, and raising the old front window would undo it.
        const bool raisedIsOwn = raised && std::find(windows.value->begin(), windows.value->end(), *raised) !=
                                               windows.value->end();
        if (windows_.raise(raisedIsOwn ? *raised : windows.value->front()) == WindowStatus::success) {
            hidden_.erase(process.pid);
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
    if (QCoreApplication::instance() == nullptr) {
        completion(std::move(error));
        return;
    }
    QTimer::singleShot(0, QCoreApplication::instance(),
                       [completion = std::move(completion), error = std::move(error)] { completion(error); });
}

}  // namespace kovrel
