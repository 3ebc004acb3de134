#pragma once

#include <optional>
#include <string>

namespace kovrel {

// Starting the agent anew: the running agent quits in its orderly way first (held keys released, the
// listener closed), and only then does the new one start, so two agents never run at once.
class Relaunching {
public:
    virtual ~Relaunching() = default;

    // Arranges for the agent to start again once it has quit. None when arranged, else why it cannot be.
    virtual std::optional<std::string> arrangeRelaunch() = 0;
    // Ends the agent in the orderly way.
    virtual void quit() = 0;
};

}  // namespace kovrel
