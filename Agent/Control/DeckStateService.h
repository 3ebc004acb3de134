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
#include "platform/ObserverList.h"
#include "shared/Payloads.h"
#include "shared/Profile.h"
#include "shared/Uuid.h"

namespace kovrel {

// What changed in the deck the phones see. Compared and hashed by the case alone.
enum class DeckStateEvent {
    profileChanged,  // the profile store saved a new profile
    stateChanged,    // the running-applications snapshot changed
};

// How the handlers that act on a pressed button find it.
class ButtonResolving {
public:
    virtual ~ButtonResolving() = default;
    // The first button with this id in the current profile, pages and buttons in order; none when no
    // button has it.
    virtual std::optional<DeckButton> button(const Uuid& id) const = 0;
};

// Everything the sync coordinator sends to phones, and one stream of change events.
class DeckStateProviding : public ButtonResolving {
public:
    using Observer = std::function<void(DeckStateEvent)>;

    virtual Profile profile() const = 0;
    virtual RunningAppsSnapshot snapshot() const = 0;
    // The applications the current profile refers to: application icons, and the applications of
    // focusApp and focusWindow buttons.
    virtual std::set<std::string> referencedBundleIds() const = 0;
    // The entries of the installed ones among these applications, in ascending byte order of bundle id;
    // bundle ids of applications that are not installed are left out.
    virtual std::vector<AppInfo> appInfos(const std::set<std::string>& bundleIds) const = 0;
    virtual Subscription observe(Observer observer) = 0;
};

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
