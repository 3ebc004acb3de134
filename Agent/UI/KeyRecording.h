#pragma once

#include <functional>

#include "shared/KeyCombo.h"

namespace kovrel {

// Records one key combination pressed on this computer's keyboard while the agent is in front.
class KeyRecording {
public:
    using RecordCallback = std::function<void(const KeyCombo&)>;
    // May be empty: a recording that ends without a combination then calls nothing.
    using CancelCallback = std::function<void()>;

    virtual ~KeyRecording() = default;

    // Begins a recording, silently ending one under way (its cancel callback is not called). Exactly one
    // of the callbacks runs at most once, after the recording has stopped, so either may start another.
    virtual void startRecording(RecordCallback onRecord, CancelCallback onCancel) = 0;
    // Ends a recording without calling either callback; harmless when none is under way.
    virtual void stopRecording() = 0;
};

}  // namespace kovrel
