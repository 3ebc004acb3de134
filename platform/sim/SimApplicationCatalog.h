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

    // Installing again replaces the earlier entry. The entry's id and name are the bundle id and the
    // display name; its other fields are the test's.
    void install(const std::string& bundleId, InstalledApplication app, DesktopEntry entry = {}) {
        entry.id = bundleId;
        entry.name = app.displayName;
        installed_[bundleId] = {std::move(app), std::move(entry)};
        ++revision_;
    }
    void uninstall(const std::string& bundleId) {
        if (installed_.erase(bundleId) != 0) ++revision_;
    }

    // In bundle id order.
    const std::vector<DesktopEntry>& installedApplications() override {
        entries_.clear();
        for (const auto& [bundleId, installed] : installed_) entries_.push_back(installed.entry);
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
        return it->second.app;
    }

    std::vector<Lookup> lookups;

private:
    struct Installed {
        InstalledApplication app;
        DesktopEntry entry;
    };
    std::map<std::string, Installed> installed_;
    std::vector<DesktopEntry> entries_;
    std::uint64_t revision_ = 0;
};

}  // namespace kovrel
