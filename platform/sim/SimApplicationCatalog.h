#pragma once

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
    }
    void uninstall(const std::string& bundleId) { installed_.erase(bundleId); }

    std::optional<InstalledApplication> find(const std::string& bundleId, int iconPixels) override {
        lookups.push_back({bundleId, iconPixels});
        auto it = installed_.find(bundleId);
        if (it == installed_.end()) return std::nullopt;
        return it->second;
    }

    std::vector<Lookup> lookups;

private:
    std::map<std::string, InstalledApplication> installed_;
};

}  // namespace kovrel
