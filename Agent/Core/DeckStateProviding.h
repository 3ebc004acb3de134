#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Agent/Core/RunningAppsSnapshot.h"
#include "platform/ObserverList.h"
#include "shared/Payloads.h"
#include "shared/Profile.h"
#include "shared/Uuid.h"

namespace kovrel {

// What the message side of the agent needs of the deck. Declared here, below the services that act on
// the desktop, so that sync depends on an interface and the deck-state service implements it.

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

}  // namespace kovrel
