#include "platform/linux/GioDefaultApplications.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/linux/GioHandles.h"
#include "platform/linux/XdgApplicationCatalog.h"

namespace kovrel {

namespace fs = std::filesystem;

namespace {

// The bundle id of a desktop entry GIO found; none for one that no profile could name.
std::optional<std::string> bundleIdOf(GAppInfo* info) {
    const char* id = info == nullptr ? nullptr : g_app_info_get_id(info);
    if (id == nullptr) return std::nullopt;
    std::string text(id);
    constexpr std::string_view suffix = ".desktop";
    if (!text.ends_with(suffix)) return std::nullopt;
    text.erase(text.size() - suffix.size());
    if (!XdgApplicationCatalog::isAcceptableId(text)) return std::nullopt;
    return text;
}

std::optional<std::string> defaultFor(const char* contentType) {
    GObjectPtr<GAppInfo> info(g_app_info_get_default_for_type(contentType, FALSE));
    return bundleIdOf(info.get());
}

// The program a command names, as a file on disk with every link resolved; empty when it is not found.
fs::path resolvedProgram(const std::string& command) {
    if (command.empty()) return {};
    GCharPtr found(g_find_program_in_path(command.c_str()));
    if (!found) return {};
    std::error_code error;
    auto path = fs::canonical(found.get(), error);
    return error ? fs::path() : path;
}

// Debian starts some terminals through a wrapper that the alternative points to ("gnome-terminal.wrapper").
std::string withoutWrapper(std::string name) {
    constexpr std::string_view suffix = ".wrapper";
    if (name.size() > suffix.size() && name.ends_with(suffix)) name.erase(name.size() - suffix.size());
    return name;
}

// The installed entry whose Exec or TryExec starts `program` (a resolved path); among several, one that
// menus show, then the smallest id.
std::optional<std::string> entryStarting(const fs::path& program) {
    if (program.empty()) return std::nullopt;
    const std::string name = program.filename().string();
    const std::string unwrapped = withoutWrapper(name);
    struct Candidate {
        bool shown;
        std::string id;
    };
    std::vector<Candidate> candidates;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item != nullptr; item = item->next) {
        auto* info = static_cast<GAppInfo*>(item->data);
        if (!G_IS_DESKTOP_APP_INFO(info)) continue;
        std::vector<std::string> commands;
        if (const char* exec = g_app_info_get_executable(info)) commands.emplace_back(exec);
        GCharPtr tryExec(g_desktop_app_info_get_string(G_DESKTOP_APP_INFO(info), "TryExec"));
        if (tryExec) commands.emplace_back(tryExec.get());
        const bool starts = std::any_of(commands.begin(), commands.end(), [&](const std::string& command) {
            const auto base = fs::path(command).filename().string();
            return base == name || base == unwrapped || resolvedProgram(command) == program;
        });
        if (!starts) continue;
        if (auto id = bundleIdOf(info)) candidates.push_back({g_app_info_should_show(info) != FALSE, *id});
    }
    g_list_free_full(all, g_object_unref);
    if (candidates.empty()) return std::nullopt;
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        return a.shown != b.shown ? a.shown : a.id < b.id;
    });
    return candidates.front().id;
}

// The terminal command GNOME's settings name; empty where that schema is not installed.
std::string gnomeTerminalCommand() {
    constexpr const char* schemaId = "org.gnome.desktop.default-applications.terminal";
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) return {};
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaId, TRUE);
    if (schema == nullptr) return {};
    const bool hasExec = g_settings_schema_has_key(schema, "exec") != FALSE;
    g_settings_schema_unref(schema);
    if (!hasExec) return {};
    GObjectPtr<GSettings> settings(g_settings_new(schemaId));
    GCharPtr exec(g_settings_get_string(settings.get(), "exec"));
    return exec ? std::string(exec.get()) : std::string();
}

}  // namespace

GioDefaultApplications::GioDefaultApplications(fs::path terminalAlternative)
    : terminalAlternative_(std::move(terminalAlternative)) {}

std::optional<std::string> GioDefaultApplications::defaultApplication(DefaultApplicationRole role) {
    switch (role) {
        case DefaultApplicationRole::webBrowser:
            return defaultFor("x-scheme-handler/https");
        case DefaultApplicationRole::fileManager:
            return defaultFor("inode/directory");
        case DefaultApplicationRole::textEditor:
            return defaultFor("text/plain");
        case DefaultApplicationRole::terminal:
            return terminal();
    }
    return std::nullopt;
}

std::optional<std::string> GioDefaultApplications::terminal() {
    std::error_code error;
    const auto alternative = fs::canonical(terminalAlternative_, error);
    if (!error) {
        if (auto id = entryStarting(alternative)) return id;
    }
    return entryStarting(resolvedProgram(gnomeTerminalCommand()));
}

}  // namespace kovrel
