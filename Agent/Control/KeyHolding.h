#pragma once

#include <optional>

#include "Agent/Core/ServiceError.h"
#include "shared/KeyCombo.h"
#include "shared/Uuid.h"

namespace kovrel {

// Keys held down for as long as a phone holds a button. Main thread only.
class KeyHolding {
public:
    virtual ~KeyHolding() = default;

    // Holds the combination for this session's button. A failed key-down (the errors of
    // KeyInjecting::keyDown) holds nothing. None on success, also when the button is already held.
    virtual std::optional<ServiceError> hold(const Uuid& sessionId, const Uuid& buttonId, const KeyCombo& combo) = 0;
    // Lets go of what this session's button holds; nothing when it holds nothing.
    virtual void release(const Uuid& sessionId, const Uuid& buttonId) = 0;
    // Lets go of everything the session holds (its connection closed).
    virtual void releaseAll(const Uuid& sessionId) = 0;
    // Lets go of everything every session holds (the agent is about to end).
    virtual void releaseEverything() = 0;
};

}  // namespace kovrel
