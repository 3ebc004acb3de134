#pragma once

#include "Agent/UI/AppLanguageServicing.h"
#include "platform/Logger.h"
#include "platform/Relaunching.h"
#include "platform/UserDefaults.h"

namespace kovrel {

// Keeps the language choice in the agent's own settings; the agent reads it at start, before it builds
// any text, so a new choice applies after a relaunch.
class AppLanguageService : public AppLanguageServicing {
public:
    // The settings key holding the chosen code as a one-element list.
    static constexpr const char* languagesKey = "AppleLanguages";

    AppLanguageService(UserDefaults& defaults, Relaunching& relaunching, Logger& logger);

    std::optional<std::string> selected() override;
    void select(std::optional<std::string> code) override;
    // Quits only once the restart is arranged: an agent that cannot come back keeps running, and the
    // choice applies at the next start.
    void relaunch() override;

private:
    UserDefaults& defaults_;
    Relaunching& relaunching_;
    Logger& logger_;
};

}  // namespace kovrel
