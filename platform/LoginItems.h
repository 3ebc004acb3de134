#pragma once

#include <optional>
#include <string>

namespace kovrel {

// The desktop's list of programs started when the user logs in, as far as the agent's own entry goes.
class LoginItems {
public:
    // What the desktop reports about the agent's entry.
    enum class State { notRegistered, enabled, requiresApproval, notFound };

    virtual ~LoginItems() = default;

    // Asked again on every call: the user can change the entry outside the agent.
    virtual State state() = 0;
    // None on success, else the failure's description for the user.
    virtual std::optional<std::string> registerItem() = 0;
    virtual std::optional<std::string> unregisterItem() = 0;
    // Shows the desktop's page for start-up programs, where it has one.
    virtual void openSettings() = 0;
};

}  // namespace kovrel
