#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>

#include "Agent/Control/KeyHolding.h"
#include "Agent/Control/KeyInjecting.h"
#include "platform/Logger.h"
#include "platform/Scheduler.h"

namespace kovrel {

// The table of held keys per session and button. Holders of the same key (same key code, same set of
// modifiers; the label does not count) share one physical press: the key goes down with its first holder
// and up with its last. Every hold is let go after at most 30 s, so a phone that vanishes mid-hold (or
// loses the up message) cannot leave a key pressed for good.
class KeyHoldService : public KeyHolding {
public:
    // Starts a timer that runs the action once after the duration; returns the function that cancels it.
    using Schedule = std::function<std::function<void()>(std::chrono::nanoseconds, std::function<void()>)>;

    static constexpr std::chrono::seconds holdTimeout{30};

    // The schedule the agent uses: a one-shot timer on the scheduler, whose cancel stops it for good.
    static Schedule scheduleOn(Scheduler& scheduler);

    // `keys` and `logger` must outlive the service; timers that fire after it is gone only log.
    KeyHoldService(KeyInjecting& keys, Schedule schedule, Logger& logger);

    std::optional<ServiceError> hold(const Uuid& sessionId, const Uuid& buttonId, const KeyCombo& combo) override;
    void release(const Uuid& sessionId, const Uuid& buttonId) override;
    void releaseAll(const Uuid& sessionId) override;
    void releaseEverything() override;

private:
    struct Held {
        KeyCombo combo;
        std::function<void()> cancelTimeout;
    };

    bool isHeldByAnyone(const KeyCombo& combo) const;

    KeyInjecting& keys_;
    Schedule schedule_;
    Logger& logger_;
    std::map<Uuid, std::map<Uuid, Held>> held_;
    std::shared_ptr<KeyHoldService*> self_;
};

}  // namespace kovrel
