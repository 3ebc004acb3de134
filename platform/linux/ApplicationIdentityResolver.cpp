/*
 * Ties a running program to an installed desktop entry. describeWindow gathers a window's X11
 * class hint and its GTK and KDE desktop properties into a Program; resolve then tries, in order,
 * the class and instance names, the application id, the desktop file, a launch recorded by
 * recordLaunch, the launcher variables in the process environment and finally the executable name,
 * returning the first entry that answers. launches_ is shared by recordLaunch and resolve.
 */
#include "platform/linux/ApplicationIdentityResolver.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/linux/X11Connection.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kovrel {

namespace fs = std::filesystem;

namespace {

// A longer environment is cut here, so a variable past this point is not found.
constexpr std::size_t maxEnvironBytes = 1024 * 1024;
// Launch records of processes that are gone are dropped when a new one is made; this bounds the rest.
constexpr std::size_t maxLaunchRecords = 1024;

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

fs::path procOf(int pid) {
    return fs::path("/proc") / std::to_string(pid);
}

// Empty when the file cannot be opened; otherwise only the bytes read, trimmed from the
// zero-filled buffer by gcount.
std::string readEnviron(int pid) {
    std::ifstream in(procOf(pid) / "environ", std::ios::binary);
    if (!in) return {};
    std::string content(maxEnvironBytes, '\0');
    in.read(content.data(), static_cast<std::streamsize>(content.size()));
    content.resize(static_cast<std::size_t>(in.gcount()));
    return content;
}

// Walks NUL-separated NAME=value entries; the size and '=' checks keep "FOO" from matching
// "FOOBAR=1" or a bare "FOO". The first match wins.
std::optional<std::string> variable(const std::string& environ, std::string_view name) {
    std::size_t start = 0;
    while (start < environ.size()) {
        auto end = environ.find('\0', start);
        if (end == std::string::npos) end = environ.size();
        const std::string_view entry(environ.data() + start, end - start);
        if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
            return std::string(entry.substr(name.size() + 1));
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace

ApplicationIdentityResolver::ApplicationIdentityResolver(ApplicationCatalog& applications)
    : applications_(applications) {}

// Pids of zero or less are ignored. Records whose /proc directory is gone, or cannot be checked,
// are pruned first; a reused pid overwrites its record.
void ApplicationIdentityResolver::recordLaunch(int pid, const fs::path& path) {
    if (pid <= 0) return;
    std::erase_if(launches_, [](const auto& record) {
        std::error_code error;
        return !fs::exists(procOf(record.first), error);
    });
    // At the bound, the first record in the container's order makes room.
    if (launches_.size() >= maxLaunchRecords) launches_.erase(launches_.begin());
    launches_[pid] = path;
}

std::optional<DesktopEntry> ApplicationIdentityResolver::resolve(const Program& program) {
    const auto& entries = applications_.installedApplications();

    if (!program.className.empty() || !program.instanceName.empty()) {
        // The closest claim wins whatever the entries' order: the instance name (which a user can set per
        // window, as -name does) before the class name, which every copy of a program shares, and an exact
        // id before one that differs in letter case.
        const auto lowerClass = lower(program.className);
        const auto lowerInstance = lower(program.instanceName);
        // A sentinel above every real rank; best stays at it when no entry matches.
        constexpr int none = 7;
        int best = none;
        const DesktopEntry* chosen = nullptr;
        for (const auto& entry : entries) {
            const auto matches = [](const std::string& claim, const std::string& name) {
                return !name.empty() && claim == name;
            };
            int rank = none;
            // With instance "term1" and class "XTerm", an entry whose StartupWMClass is "XTerm"
            // ranks 2, one with id "xterm" ranks 6; the lower wins.
            if (!entry.startupWmClass.empty() && matches(entry.startupWmClass, program.instanceName)) {
                rank = 1;
            } else if (!entry.startupWmClass.empty() && matches(entry.startupWmClass, program.className)) {
                rank = 2;
            } else if (matches(entry.id, program.instanceName)) {
                rank = 3;
            } else if (matches(entry.id, program.className)) {
                rank = 4;
            } else {
                const auto id = lower(entry.id);
                if (matches(id, lowerInstance)) {
                    rank = 5;
                } else if (matches(id, lowerClass)) {
                    rank = 6;
                }
            }
            // Strictly less, so among entries of equal rank the first listed is kept.
            if (rank < best) {
                best = rank;
                chosen = &entry;
                // Nothing beats rank 1, so the search ends.
                if (rank == 1) break;
            }
        }
        if (chosen != nullptr) return *chosen;
    }

    if (!program.applicationId.empty()) {
        for (const auto& entry : entries) {
            if (entry.id == program.applicationId) return entry;
        }
    }
    if (!program.desktopFile.empty()) {
        // An absolute path is looked up as a file; anything else is an id,
        // "org.example.Foo.desktop" becoming "org.example.Foo".
        if (fs::path(program.desktopFile).is_absolute()) {
            if (auto entry = applications_.entryAtPath(program.desktopFile)) return entry;
        } else {
            auto id = program.desktopFile;
            if (id.ends_with(".desktop")) id.erase(id.size() - std::string_view(".desktop").size());
            for (const auto& entry : entries) {
                if (entry.id == id) return entry;
            }
        }
    }

    // The remaining steps need a real process id for the launch records and /proc.
    if (program.pid <= 0) return std::nullopt;

    if (const auto launched = launches_.find(program.pid); launched != launches_.end()) {
        if (auto entry = applications_.entryAtPath(launched->second)) return entry;
    }
    // Children inherit the variable: it counts only beside the process id it was set for.
    const std::string environ = readEnviron(program.pid);
    const auto file = variable(environ, "GIO_LAUNCHED_DESKTOP_FILE");
    const auto filePid = variable(environ, "GIO_LAUNCHED_DESKTOP_FILE_PID");
    // With pid 900, only a PID variable reading exactly "900" passes; the comparison is textual.
    if (file && filePid && *filePid == std::to_string(program.pid)) {
        if (auto entry = applications_.entryAtPath(*file)) return entry;
    }

    std::error_code error;
    // An unreadable exe link, for a process gone or not permitted, ends the search.
    auto exe = fs::read_symlink(procOf(program.pid) / "exe", error).filename().string();
    if (error) return std::nullopt;
    // The kernel appends " (deleted)" when the executable was removed or replaced; it is cut so
    // the name can still match execName.
    if (const auto deleted = exe.find(" (deleted)"); deleted != std::string::npos) exe.erase(deleted);
    if (exe.empty()) return std::nullopt;
    for (const auto& entry : entries) {
        if (entry.execName == exe) return entry;
    }
    return std::nullopt;
}

ApplicationIdentityResolver::Program ApplicationIdentityResolver::describeWindow(X11Connection& connection,
                                                                                 unsigned long window,
                                                                                 int pid) {
    Program program;
    program.pid = pid;
    XClassHint hint{};
    Status hinted = 0;
    // A zero status means no hint, and both names stay empty.
    connection.sync([&](Display* display) { hinted = XGetClassHint(display, window, &hint); });
    if (hinted != 0) {
        if (hint.res_name != nullptr) program.instanceName = hint.res_name;
        if (hint.res_class != nullptr) program.className = hint.res_class;
        // Freed only after the names were copied into the Program.
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
    }
    const auto text = [&](const char* property) {
        auto value = connection.readText(window, connection.atom(property));
        // Empty unless the reading succeeded and holds a text.
        return value && value.value() ? *value.value() : std::string();
    };
    program.applicationId = text("_GTK_APPLICATION_ID");
    program.desktopFile = text("_KDE_NET_WM_DESKTOP_FILE");
    return program;
}

}  // namespace kovrel
