#pragma once

#include <optional>
#include <string>

#include "platform/Relaunching.h"

namespace kovrel {

// Relaunches by executing the agent's own binary again once the event loop has ended and everything the
// agent built is gone: the new agent never overlaps the old one. main() calls execIfArranged last.
class QtRelauncher : public Relaunching {
public:
    // Checks that the binary can be executed and remembers to do so.
    std::optional<std::string> arrangeRelaunch() override;
    // Leaves the event loop (QCoreApplication::quit), which runs the agent's orderly shutdown.
    void quit() override;

    bool isArranged() const { return !executable_.empty(); }
    // When a relaunch was arranged, replaces the process with the agent's binary and `argv`; returns only
    // on failure, with the reason. Returns none when nothing was arranged.
    std::optional<std::string> execIfArranged(char** argv) const;

private:
    std::string executable_;
};

}  // namespace kovrel
