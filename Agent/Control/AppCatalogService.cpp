#include "Agent/Control/AppCatalogService.h"

#include <string_view>
#include <utility>

namespace kovrel {

namespace {

// Application bundles show their folder name, which ends in ".app"; the deck shows the bare name.
std::string withoutAppSuffix(std::string name) {
    constexpr std::string_view suffix = ".app";
    if (name.ends_with(suffix)) name.erase(name.size() - suffix.size());
    return name;
}

}  // namespace

AppCatalogService::AppCatalogService(ApplicationCatalog& applications) : applications_(applications) {}

std::optional<AppInfo> AppCatalogService::appInfo(const std::string& bundleId) {
    if (auto cached = cache_.find(bundleId); cached != cache_.end()) return cached->second;

    std::optional<AppInfo> info;
    if (auto found = applications_.find(bundleId, iconPixels)) {
        info = AppInfo{bundleId, withoutAppSuffix(std::move(found->displayName)), std::move(found->iconPng)};
    }
    cache_.emplace(bundleId, info);
    return info;
}

}  // namespace kovrel
