#pragma once

#include "platform/WindowSystem.h"

namespace kovrel {

// The windows of a desktop the agent may not act on: every call answers as a system whose accessibility
// interface is switched off.
class UnavailableWindowSystem : public WindowSystem {
public:
    WindowReading<std::vector<WindowHandle>> windows(const std::string& /*bundleId*/) override {
        return {WindowStatus::apiDisabled, std::nullopt};
    }
    WindowReading<WindowOwner> owner(WindowHandle /*window*/) override {
        return {WindowStatus::apiDisabled, std::nullopt};
    }
    WindowReading<std::string> subrole(WindowHandle /*window*/) override {
        return {WindowStatus::apiDisabled, std::nullopt};
    }
    WindowReading<std::string> title(WindowHandle /*window*/) override {
        return {WindowStatus::apiDisabled, std::nullopt};
    }
    WindowReading<bool> flag(WindowHandle /*window*/, WindowFlag /*flag*/) override {
        return {WindowStatus::apiDisabled, std::nullopt};
    }
    int setFlag(WindowHandle /*window*/, WindowFlag /*flag*/, bool /*value*/) override {
        return WindowStatus::apiDisabled;
    }
    int raise(WindowHandle /*window*/) override { return WindowStatus::apiDisabled; }
};

}  // namespace kovrel
