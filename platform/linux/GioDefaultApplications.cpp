#include "platform/linux/GioDefaultApplications.h"

#include <gio/gio.h>

#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/linux/GioHandles.h"
#include "platform/linux/XdgApplicationCatalog.h"

namespace kovrel {

namespace fs = std::filesystem;

namespace {

// The kernel gives up on a path after 40 links; so does this.
constexpr int maxLinks = 40;
// A wrapper script says what it starts well within its first lines; a large program is not read further.
constexpr std::streamsize maxScriptBytes = 64 * 1024;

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

// The program GNOME's settings name for the terminal, found on the PATH; empty where that schema is not
// installed or the program is not found.
fs::path gnomeTerminalProgram() {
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
    // The setting is a command line; its first word is the program.
    gchar** argv = nullptr;
    if (!exec || !g_shell_parse_argv(exec.get(), nullptr, &argv, nullptr) || argv == nullptr) return {};
    GCharPtr found(argv[0] == nullptr ? nullptr : g_find_program_in_path(argv[0]));
    g_strfreev(argv);
    return found ? fs::path(found.get()) : fs::path();
}

}  // namespace

GioDefaultApplications::GioDefaultApplications(fs::path alternatives)
    : alternatives_(std::move(alternatives)) {}

std::optional<std::string> GioDefaultApplications::defaultApplication(DefaultApplicationRole role) {
    switch (role) {
        case DefaultApplicationRole::webBrowser:
            return defaultFor("x-scheme-handler/https");
        case DefaultApplicationRole::fileManager:
            return defaultFor("inode/directory");
        case DefaultApplicationRole::textEditor:
            return defaultFor("text/plain");
        case DefaultApplicationRole::terminal:
            // GIO has no terminal of its own.
            return std::nullopt;
    }
    return std::nullopt;
}

std::vector<ProgramFile> GioDefaultApplications::programs(DefaultApplicationRole role) {
    std::vector<fs::path> paths;
    switch (role) {
        case DefaultApplicationRole::webBrowser:
            paths = {alternatives_ / "x-www-browser"};
            break;
        case DefaultApplicationRole::terminal:
            // The alternative first: GNOME's setting has a value (its default) wherever its schema is
            // installed, also on desktops that are not GNOME.
            paths = {alternatives_ / "x-terminal-emulator", gnomeTerminalProgram()};
            break;
        case DefaultApplicationRole::fileManager:
        case DefaultApplicationRole::textEditor:
            break;
    }
    std::vector<ProgramFile> found;
    for (const fs::path& path : paths) {
        if (path.empty()) continue;
        if (auto program = programFile(path)) found.push_back(std::move(*program));
    }
    return found;
}

std::optional<ProgramFile> GioDefaultApplications::programFile(const fs::path& path) {
    ProgramFile program;
    program.chain.push_back(path);
    for (int links = 0;; ++links) {
        std::error_code error;
        const fs::path& current = program.chain.back();
        if (!fs::is_symlink(current, error)) break;
        if (links == maxLinks) return std::nullopt;
        const fs::path target = fs::read_symlink(current, error);
        if (error) return std::nullopt;
        program.chain.push_back(
            (target.is_absolute() ? target : current.parent_path() / target).lexically_normal());
    }
    std::error_code error;
    if (!fs::is_regular_file(program.chain.back(), error)) return std::nullopt;

    std::ifstream file(program.chain.back(), std::ios::binary);
    char magic[2] = {};
    if (!file.read(magic, 2) || magic[0] != '#' || magic[1] != '!') return program;
    std::string text(static_cast<std::size_t>(maxScriptBytes), '\0');
    text[0] = '#';
    text[1] = '!';
    file.read(text.data() + 2, maxScriptBytes - 2);
    text.resize(2 + static_cast<std::size_t>(file.gcount()));
    program.script = std::move(text);
    return program;
}

}  // namespace kovrel
