#pragma once

#include <optional>
#include <string>
#include <utility>

namespace kovrel {

// The agent's own choice of user-interface language, as the menu's language picker sees it.
class AppLanguageServicing {
public:
    virtual ~AppLanguageServicing() = default;

    // The chosen language code; none when the agent follows the system.
    virtual std::optional<std::string> selected() = 0;
    // Stores a code, or clears the choice when given none. Applies from the next start.
    virtual void select(std::optional<std::string> code) = 0;
    // Starts the agent anew so that the choice applies.
    virtual void relaunch() = 0;
};

// Keeps the choice in memory only and never restarts: for runs under a test harness.
class InertAppLanguageService : public AppLanguageServicing {
public:
    std::optional<std::string> selected() override { return selected_; }
    void select(std::optional<std::string> code) override { selected_ = std::move(code); }
    void relaunch() override {}

private:
    std::optional<std::string> selected_;
};

}  // namespace kovrel
