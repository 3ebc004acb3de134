#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "platform/ApplicationCatalog.h"
#include "shared/Payloads.h"

namespace kovrel {

// Names and icons of installed applications, by bundle id.
class AppCataloging {
public:
    virtual ~AppCataloging() = default;
    // None when no installed application has this bundle id.
    virtual std::optional<AppInfo> appInfo(const std::string& bundleId) = 0;
};

// Looking an application up and drawing its icon is slow and callers ask in loops (every editor refresh,
// every sync), so every answer is kept for the life of the process, "not installed" and "no icon"
// included. An application installed, renamed or given a new icon after its first lookup is therefore
// seen as it was until the agent restarts.
class AppCatalogService : public AppCataloging {
public:
    // Edge of the square the icons are drawn into, in pixels.
    static constexpr int iconPixels = 120;

    explicit AppCatalogService(ApplicationCatalog& applications);

    std::optional<AppInfo> appInfo(const std::string& bundleId) override;

private:
    ApplicationCatalog& applications_;
    std::unordered_map<std::string, std::optional<AppInfo>> cache_;
};

}  // namespace kovrel
