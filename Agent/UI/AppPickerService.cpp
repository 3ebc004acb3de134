#include "Agent/UI/AppPickerService.h"

#include <QStandardPaths>
#include <algorithm>
#include <string_view>
#include <utility>

namespace kovrel {

namespace fs = std::filesystem;

std::optional<std::string> AppPickerService::pickApp() {
    const auto folders = applicationFolders();
    // The system's folders hold the applications, as the one applications folder of other desktops
    // does; the user's own comes last, for the panel to open only when there is no other.
    std::vector<fs::path> offered(folders.begin() + (folders.empty() ? 0 : 1), folders.end());
    if (!folders.empty()) offered.push_back(folders.front());
    const auto chosen = panel_.chooseApplicationFile(offered);
    if (!chosen) return std::nullopt;
    auto id = desktopId(*chosen, folders);
    if (!id) return std::nullopt;
    const auto& installed = catalog_.installedApplications();
    const bool known =
        std::any_of(installed.begin(), installed.end(), [&](const DesktopEntry& entry) { return entry.id == *id; });
    if (!known) return std::nullopt;
    return id;
}

std::vector<fs::path> AppPickerService::applicationFolders() {
    std::vector<fs::path> folders;
    for (const auto& location : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation)) {
        fs::path folder = location.toStdString();
        // A relative folder in the environment means nothing; the catalogue skips it too.
        if (!folder.is_absolute()) continue;
        folder = folder.lexically_normal();
        if (!folder.has_filename()) folder = folder.parent_path();
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    return folders;
}

std::optional<std::string> AppPickerService::desktopId(const fs::path& file, const std::vector<fs::path>& folders) {
    constexpr std::string_view suffix = ".desktop";
    const auto normal = file.lexically_normal();
    for (const auto& folder : folders) {
        const auto relative = normal.lexically_relative(folder.lexically_normal());
        if (relative.empty() || relative.is_absolute() || *relative.begin() == ".." || *relative.begin() == ".") {
            continue;
        }
        std::string id = relative.generic_string();
        if (id.size() <= suffix.size() || !id.ends_with(suffix)) return std::nullopt;
        id.erase(id.size() - suffix.size());
        std::replace(id.begin(), id.end(), '/', '-');
        return id;
    }
    return std::nullopt;
}

}  // namespace kovrel
