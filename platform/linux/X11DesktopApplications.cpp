#include "platform/linux/X11DesktopApplications.h"

// Before Qt: GLib's headers name struct fields "signals", which Qt defines as a macro.
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <map>
#include <utility>

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kovrel {

namespace fs = std::filesystem;

namespace {

template <class T>
struct GObjectDeleter {
    void operator()(T* object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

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

}  // namespace

X11DesktopApplications::X11DesktopApplications(std::shared_ptr<X11Connection> connection,
                                               ApplicationCatalog& applications)
    : connection_(std::move(connection)), resolver_(applications), windows_(connection_) {
    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof host - 1) == 0) hostName_ = host;
}

X11DesktopApplications::~X11DesktopApplications() = default;

bool X11DesktopApplications::isAcceptableId(const std::string& bundleId) {
    return !bundleId.empty() && bundleId.front() != '.' && bundleId.find('/') == std::string::npos &&
           bundleId.find('\0') == std::string::npos;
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
        if (facts.program.className.empty() && facts.program.instanceName.empty()) {
            XClassHint hint{};
            Status hinted = 0;
            connection_->sync(
                [&](Display* display) { hinted = XGetClassHint(display, client.window, &hint); });
            if (hinted != 0) {
                if (hint.res_name != nullptr) facts.program.instanceName = hint.res_name;
                if (hint.res_class != nullptr) facts.program.className = hint.res_class;
                if (hint.res_name != nullptr) XFree(hint.res_name);
                if (hint.res_class != nullptr) XFree(hint.res_class);
            }
        }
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
    if (auto entry = resolver_.resolve({{}, {}, pid})) {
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
    for (const auto& client : clients()) {
        if (client.window != window) continue;
        for (auto& process : processes()) {
            if (process.pid == client.pid) return std::move(process);
        }
    }
    return std::nullopt;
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
    // A copy that runs already is brought forward rather than started again.
    for (const auto& process : processes()) {
        if (process.location != location) continue;
        if (!activates) {
            complete(std::move(completion), std::nullopt);
            return;
        }
        const auto windows = windows_.windows(process.pid);
        if (windows.status == WindowStatus::success && !windows.value->empty() &&
            windows_.raise(windows.value->front()) == WindowStatus::success) {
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
    GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
    std::vector<GPid> pids;
    const auto launched = [](GDesktopAppInfo* /*info*/, GPid pid, gpointer data) {
        static_cast<std::vector<GPid>*>(data)->push_back(pid);
    };
    GErrorHolder error;
    // Without G_SPAWN_DO_NOT_REAP_CHILD GLib starts the program through an intermediate child that it reaps
    // itself; the pid reported is the program's own.
    const gboolean ok =
        g_desktop_app_info_launch_uris_as_manager(info.get(), nullptr, context.get(), G_SPAWN_SEARCH_PATH,
                                                  nullptr, nullptr, launched, &pids, &error.error);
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
