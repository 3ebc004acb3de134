#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Agent/Core/DeckStateProviding.h"

namespace kovrel {

// A deck that never changes: the seed profile, nothing running, no applications, no buttons to find.
class NullDeck : public DeckStateProviding {
public:
    std::optional<DeckButton> button(const Uuid&) const override { return std::nullopt; }
    Profile profile() const override { return Profile::seed(); }
    RunningAppsSnapshot snapshot() const override { return {}; }
    std::set<std::string> referencedBundleIds() const override { return {}; }
    std::vector<AppInfo> appInfos(const std::set<std::string>&) const override { return {}; }
    Subscription observe(Observer) override { return {}; }
};

}  // namespace kovrel
