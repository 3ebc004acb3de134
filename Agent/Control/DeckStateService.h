#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Agent/Control/AppCatalogService.h"
#include "Agent/Control/ProfileStore.h"
#include "Agent/Control/RunningAppsMonitor.h"
#include "Agent/Core/DeckStateProviding.h"
#include "platform/ObserverList.h"
#include "shared/Payloads.h"
#include "shared/Profile.h"
#include "shared/Uuid.h"

namespace kovrel {

// The one view of the deck for the message side of the agent. It keeps no deck data of its own: every
// answer is read from the profile store, the monitor or the catalogue when asked. Each change callback of
// the store becomes exactly one profileChanged and each of the monitor exactly one stateChanged, delivered
// synchronously; nothing is merged, delayed or filtered.
class DeckStateService : public DeckStateProviding {
public:
    // Registers on the store, then on the monitor; built before the editor, so it hears both first.
    DeckStateService(ProfileProviding& profiles, RunningAppsProviding& running, AppCataloging& catalog);

    std::optional<DeckButton> button(const Uuid& id) const override;
    Profile profile() const override;
    RunningAppsSnapshot snapshot() const override;
    std::set<std::string> referencedBundleIds() const override;
    std::vector<AppInfo> appInfos(const std::set<std::string>& bundleIds) const override;
    Subscription observe(Observer observer) override;

private:
    void notify(DeckStateEvent event);

    ProfileProviding& profiles_;
    RunningAppsProviding& running_;
    AppCataloging& catalog_;
    ObserverList<DeckStateEvent> observers_;
    // The store and the monitor may outlive this service: dropping these stops their calls.
    Subscription profileChanges_;
    Subscription stateChanges_;
};

}  // namespace kovrel
