/*
 * Registers, reports and removes the agent's start-at-login entry as an XDG autostart desktop
 * file. fromEnvironment works out the user configuration folder and the absolute system ones.
 * state reads the user's file first, falls back to the first system folder holding a file of the
 * same name, and counts it as enabled unless its main group hides or disables it. registerItem
 * writes a new user entry, while unregisterItem deletes it, or writes a Hidden=true user entry
 * when a system entry exists. An empty configuration folder turns each of these calls into
 * notFound or an error text.
 */
#include "platform/linux/XdgAutostartLoginItems.h"

#include <cstdlib>
#include <sstream>
#include <system_error>
#include <utility>

namespace kovrel {

namespace {

// Strips spaces, tabs and carriage returns from both ends, so a CRLF file reads like an LF one;
// all-blank text gives an empty string, e.g. " Hidden = true\r" becomes "Hidden = true".
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Whether the entry starts its program: not hidden and not switched off.
bool entryIsActive(const std::string& contents) {
    // Only keys inside the [Desktop Entry] group count; lines before any header or in other groups
    // are skipped. Once either switch turns the entry off, no later line turns it back on, and
    // values must match exactly, so "True" hides nothing.
    std::istringstream lines(contents);
    std::string line;
    bool inMainGroup = false;
    bool active = true;
    while (std::getline(lines, line)) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other header closes the main group; a repeated [Desktop Entry] header opens it
            // again.
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inMainGroup) continue;
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        if (key == "Hidden" && value == "true") active = false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") active = false;
    }
    return active;
}

}  // namespace

XdgAutostartLoginItems::XdgAutostartLoginItems(FileSystem& files, std::filesystem::path configHome,
                                               std::vector<std::filesystem::path> configDirs,
                                               std::string desktopId, std::filesystem::path executable)
    : files_(files),
      configHome_(std::move(configHome)),
      configDirs_(std::move(configDirs)),
      desktopId_(std::move(desktopId)),
      executable_(std::move(executable)) {}

XdgAutostartLoginItems XdgAutostartLoginItems::fromEnvironment(FileSystem& files, std::string desktopId,
                                                               std::filesystem::path executable) {
    std::filesystem::path configHome;
    // XDG_CONFIG_HOME is used only when absolute, otherwise $HOME/.config; with neither,
    // configHome stays empty, which the other methods treat as having no folder.
    if (const char* value = std::getenv("XDG_CONFIG_HOME"); value != nullptr && value[0] == '/') {
        configHome = value;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        configHome = std::filesystem::path(home) / ".config";
    }
    std::vector<std::filesystem::path> configDirs;
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    // Unset or empty XDG_CONFIG_DIRS means /etc/xdg; empty and relative pieces are dropped, so
    // "/etc/xdg::rel:/opt" gives /etc/xdg and /opt.
    std::istringstream list(dirs != nullptr && dirs[0] != '\0' ? dirs : "/etc/xdg");
    std::string dir;
    while (std::getline(list, dir, ':')) {
        if (!dir.empty() && dir.front() == '/') configDirs.emplace_back(dir);
    }
    return XdgAutostartLoginItems(files, std::move(configHome), std::move(configDirs), std::move(desktopId),
                                  std::move(executable));
}

std::filesystem::path XdgAutostartLoginItems::userEntryPath() const {
    return configHome_ / "autostart" / (desktopId_ + ".desktop");
}

std::optional<std::filesystem::path> XdgAutostartLoginItems::systemEntryPath() const {
    // The first folder in list order holding a regular file wins; a file-system error counts as no
    // file.
    for (const auto& dir : configDirs_) {
        auto path = dir / "autostart" / (desktopId_ + ".desktop");
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error)) return path;
    }
    return std::nullopt;
}

// Example: /opt/x$y becomes "/opt/x\$y" in quotes, then "/opt/x\\$y" once the second pass doubles
// the backslash; a % becomes %% and is left alone by the second pass.
std::string XdgAutostartLoginItems::quoteExecArgument(const std::string& path) {
    std::string quoted = "\"";
    for (const char c : path) {
        switch (c) {
            case '"':
            case '`':
            case '$':
                quoted += '\\';
                quoted += c;
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '%':
                quoted += "%%";
                break;
            default:
                quoted += c;
        }
    }
    quoted += '"';
    // The Exec value is itself a string value, whose own escape rule doubles every backslash again.
    std::string value;
    for (const char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

LoginItems::State XdgAutostartLoginItems::state() {
    // Without a configuration folder no entry can be looked up at all, which is reported apart
    // from an entry that is simply absent.
    if (configHome_.empty()) return State::notFound;
    // The user's entry overrides a system one of the same name.
    auto contents = files_.read(userEntryPath());
    if (!contents) {
        const auto system = systemEntryPath();
        // No user file and no system file, or a system file that cannot be read, both count as not
        // registered.
        if (!system) return State::notRegistered;
        contents = files_.read(*system);
        if (!contents) return State::notRegistered;
    }
    // A user entry hides a system one completely: a hidden user entry gives notRegistered even
    // when the system entry would run.
    return entryIsActive(*contents) ? State::enabled : State::notRegistered;
}

std::optional<std::string> XdgAutostartLoginItems::registerItem() {
    if (configHome_.empty()) return "no configuration folder (HOME and XDG_CONFIG_HOME are unset)";
    const auto folder = userEntryPath().parent_path();
    // The autostart folder need not exist yet on a fresh account.
    if (const auto made = files_.createDirectories(folder); !made) return made.error().description;
    const std::string entry =
        "[Desktop Entry]\nType=Application\nName=Kovrel\nExec=" + quoteExecArgument(executable_.string()) +
        "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    // Replaces any existing user entry, including a Hidden=true one written by unregisterItem, so
    // registering again undoes the hiding.
    if (const auto written = files_.writeAtomic(userEntryPath(), entry); !written) {
        return written.error().description;
    }
    return std::nullopt;
}

std::optional<std::string> XdgAutostartLoginItems::unregisterItem() {
    if (configHome_.empty()) return "no configuration folder (HOME and XDG_CONFIG_HOME are unset)";
    // Deleting the user file would leave the system entry active, so a hiding user entry is
    // written in its place.
    if (systemEntryPath()) {
        const auto folder = userEntryPath().parent_path();
        if (const auto made = files_.createDirectories(folder); !made) return made.error().description;
        const auto written = files_.writeAtomic(
            userEntryPath(), "[Desktop Entry]\nType=Application\nName=Kovrel\nHidden=true\n");
        if (!written) return written.error().description;
        return std::nullopt;
    }
    std::error_code error;
    // With an error code, removing a file that does not exist is not an error, so unregistering
    // twice succeeds.
    std::filesystem::remove(userEntryPath(), error);
    if (error) return "remove " + userEntryPath().string() + ": " + error.message();
    return std::nullopt;
}

}  // namespace kovrel
