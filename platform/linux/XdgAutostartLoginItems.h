#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/LoginItems.h"

namespace kovrel {

// The login item as an XDG autostart entry: `<config home>/autostart/<desktop id>.desktop`. An entry of
// the same name in a system configuration folder counts too; unregistering then hides it with a
// user entry that says Hidden=true, since the system one cannot be removed.
class XdgAutostartLoginItems : public LoginItems {
public:
    XdgAutostartLoginItems(FileSystem& files, std::filesystem::path configHome,
                           std::vector<std::filesystem::path> configDirs, std::string desktopId,
                           std::filesystem::path executable);

    // The folders from XDG_CONFIG_HOME (default ~/.config) and XDG_CONFIG_DIRS (default /etc/xdg).
    static XdgAutostartLoginItems fromEnvironment(FileSystem& files, std::string desktopId,
                                                  std::filesystem::path executable);

    State state() override;
    std::optional<std::string> registerItem() override;
    std::optional<std::string> unregisterItem() override;
    // Desktops have no common settings page for start-up programs: nothing to open.
    void openSettings() override {}

    std::filesystem::path userEntryPath() const;

    // `path` as one argument of an Exec line, as a desktop-entry string value: in double quotes, with
    // `"`, `` ` ``, `$` and `\` escaped, the backslashes escaped again for the string value, and `%`
    // doubled so that it is no field code.
    static std::string quoteExecArgument(const std::string& path);

private:
    std::optional<std::filesystem::path> systemEntryPath() const;

    FileSystem& files_;
    std::filesystem::path configHome_;
    std::vector<std::filesystem::path> configDirs_;
    std::string desktopId_;
    std::filesystem::path executable_;
};

}  // namespace kovrel
