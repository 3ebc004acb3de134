#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shared/Uuid.h"

namespace kovrel {

// What the agent's menu shows, as plain values: the menu and its fallback window draw only this.
struct MenuBarViewState {
    enum class Tone { neutral, positive, negative };

    struct LanguageOption {
        std::string id;  // a language code, or "system" for following the system
        std::string title;
        bool isSelected = false;

        friend bool operator==(const LanguageOption&, const LanguageOption&) = default;
    };

    struct DeviceRow {
        Uuid id;
        std::string name;  // as the phone sent it: shown as plain text only
        std::string pairedAtText;

        friend bool operator==(const DeviceRow&, const DeviceRow&) = default;
    };

    std::string statusText;
    Tone statusTone = Tone::neutral;
    std::optional<std::string> accessibilityText;
    std::string loginItemTitle;
    bool isLoginItemOn = false;
    std::optional<std::string> loginItemApprovalText;
    std::string devicesHeader;
    std::vector<DeviceRow> devices;
    std::string versionText;
    std::string languageTitle;
    std::vector<LanguageOption> languageOptions;
    std::optional<std::string> relaunchTitle;

    friend bool operator==(const MenuBarViewState&, const MenuBarViewState&) = default;
};

}  // namespace kovrel
