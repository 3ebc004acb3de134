#pragma once

#include <cstdint>

namespace kovrel {

// What a program the agent starts gets back of the adjustments the agent made to its own process: the
// agent raises its soft open-file limit to the hard one, and a program launched for the user should run
// with the limit the user's session gave, as it would from the user's own launcher.
class ChildProcessSetup {
public:
    // The soft open-file limit the process had before it raised its own. Called once at start, before the
    // first launch.
    static void rememberOpenFileLimit(std::uint64_t soft, std::uint64_t hard);

    // A GSpawnChildSetupFunc: runs in the new process between fork and exec, so it may only make
    // async-signal-safe calls (one setrlimit). Does nothing when nothing was remembered.
    static void restoreInChild(void* unused);
};

}  // namespace kovrel
