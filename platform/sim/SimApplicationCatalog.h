#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ApplicationCatalog.h"

namespace kovrel {

// An in-memory set of installed applications that records every lookup.
class SimApplicationCatalog : public ApplicationCatalog {
public:
    struct Lookup {
        std::string bundleId;
        int iconPixels = 0;
        friend bool operator==(const Lookup&, const Lookup&) = default;
    };

    // Installing again replaces the earlier entry.
    void install(const std::string& bundleId, InstalledApplication app) {
        installed_[bundleId] = std::move(app);
        ++revision_;
    }
    void uninstall(const std::string& bundleId) {
        if (installed_.erase(bundleId) != 0) ++revision_;
    }

    // Entries carry the bundle id and the display name only, in bundle id order.
    const std::vector<DesktopEntry>& installedApplications() override {
        entries_.clear();
        for (const auto& [bundleId, app] : installed_) {
            DesktopEntry entry;
            entry.id = bundleId;
            entry.name = app.displayName;
            entries_.push_back(std::move(entry));
        }
        return entries_;
    }
    std::optional<DesktopEntry> entryAtPath(const std::filesystem::path& /*path*/) override {
        return std::nullopt;
    }

    std::uint64_t revision() override { return revision_; }

    std::optional<InstalledApplication> find(const std::string& bundleId, int iconPixels) override {
        lookups.push_back({bundleId, iconPixels});
        auto it = installed_.find(bundleId);
        if (it == installed_.end()) return std::nullopt;
        return it->second;
    }

    std::vector<Lookup> lookups;

private:
    std::map<std::string, InstalledApplication> installed_;
    std::vector<DesktopEntry> entries_;
    std::uint64_t revision_ = 0;
};

}  // namespace kovrel
