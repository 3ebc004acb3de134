/*
 * Forwards each query to the profile store, the running-apps monitor or the app catalogue. It
 * relays their change callbacks as events on its own observer list, so handlers subscribe in one
 * place.
 */
#include "Agent/Control/DeckStateService.h"

#include <utility>

namespace kovrel {

// Members are initialised in declaration order, so observers_ exists before either subscription
// can call notify. On destruction the subscriptions are dropped first.
DeckStateService::DeckStateService(ProfileProviding& profiles, RunningAppsProviding& running,
                                   AppCataloging& catalog)
    : profiles_(profiles),
      running_(running),
      catalog_(catalog),
      profileChanges_(profiles_.observe([this] { notify(DeckStateEvent::profileChanged); })),
      stateChanges_(running_.observe([this] { notify(DeckStateEvent::stateChanged); })) {}

std::optional<DeckButton> DeckStateService::button(const Uuid& id) const {
    return profiles_.profile().button(id);
}

Profile DeckStateService::profile() const {
    return profiles_.profile();
}

RunningAppsSnapshot DeckStateService::snapshot() const {
    return running_.snapshot();
}

std::set<std::string> DeckStateService::referencedBundleIds() const {
    // Collecting into a set means an id used by several buttons, or used both as an icon and as an
    // action, appears only once.
    std::set<std::string> ids;
    // The profile is read once, and that single copy serves every page and button in the loops.
    const Profile profile = profiles_.profile();
    for (const auto& page : profile.pages) {
        for (const auto& button : page.buttons) {
            if (button.icon) {
                if (const auto* app = button.icon->get<ButtonIcon::App>()) ids.insert(app->bundleId);
            }
            // Only focusApp and focusWindow name an application.
            if (auto bundleId = button.action.bundleId()) ids.insert(std::move(*bundleId));
        }
    }
    return ids;
}

std::vector<AppInfo> DeckStateService::appInfos(const std::set<std::string>& bundleIds) const {
    // std::set iterates in std::string order, which compares bytes as unsigned: plain byte order.
    std::vector<AppInfo> infos;
    for (const auto& bundleId : bundleIds) {
        // Ids the catalogue does not know are skipped, so the result can be shorter than the set
        // passed in.
        if (auto info = catalog_.appInfo(bundleId)) infos.push_back(std::move(*info));
    }
    return infos;
}

Subscription DeckStateService::observe(Observer observer) {
    return observers_.observe(std::move(observer));
}

void DeckStateService::notify(DeckStateEvent event) {
    observers_.notify(event);
}

}  // namespace kovrel
