#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/Relaunching.h"

namespace kovrel {

// Records relaunch arrangements and quits; a scripted failure makes arranging fail.
class SimRelaunching : public Relaunching {
public:
    std::optional<std::string> arrangeRelaunch() override {
        ++arrangeCalls;
        if (failure) return failure;
        arranged = true;
        return std::nullopt;
    }
    void quit() override { ++quitCalls; }

    std::optional<std::string> failure;
    bool arranged = false;
    std::size_t arrangeCalls = 0;
    std::size_t quitCalls = 0;
};

}  // namespace kovrel
