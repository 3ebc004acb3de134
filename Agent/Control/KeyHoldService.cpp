/*
 * Keeps a map from session to button to the held key and its timeout cancel. hold presses the key
 * only for its first holder and arms a 30 s timer that calls release. release removes the entry,
 * cancels the timer and sends the key up only when no other entry holds the same combo. releaseAll
 * and releaseEverything copy the ids first, then release them one by one.
 */
#include "Agent/Control/KeyHoldService.h"

#include <vector>

#include "Agent/Core/Loggers.h"

namespace kovrel {
namespace {

// Labels are ignored, so two combos that differ only in label count as one physical key.
bool sameKey(const KeyCombo& a, const KeyCombo& b) {
    return a.keyCode == b.keyCode && a.modifiers == b.modifiers;
}

}  // namespace

KeyHoldService::Schedule KeyHoldService::scheduleOn(Scheduler& scheduler) {
    return [&scheduler](std::chrono::nanoseconds delay, std::function<void()> action) -> std::function<void()> {
        // The cancel closure shares the timer token and keeps it alive until the closure is
        // dropped. The scheduler is captured by reference, so it must outlive the returned
        // schedule.
        std::shared_ptr<TimerToken> timer = scheduler.after(delay, std::move(action));
        return [timer] { timer->cancel(); };
    };
}

KeyHoldService::KeyHoldService(KeyInjecting& keys, Schedule schedule, Logger& logger)
    : keys_(keys),
      schedule_(std::move(schedule)),
      logger_(logger),
      self_(std::make_shared<KeyHoldService*>(this)) {}

bool KeyHoldService::isHeldByAnyone(const KeyCombo& combo) const {
    for (const auto& [session, buttons] : held_) {
        for (const auto& [button, held] : buttons) {
            if (sameKey(held.combo, combo)) return true;
        }
    }
    return false;
}

std::optional<ServiceError> KeyHoldService::hold(const Uuid& sessionId, const Uuid& buttonId,
                                                 const KeyCombo& combo) {
    if (auto session = held_.find(sessionId);
        session != held_.end() && session->second.contains(buttonId)) {
        // The first down's timer stands: a repeated down must not stretch the safety release.
        return std::nullopt;
    }
    // Say sessions A and B hold one combo: A's down presses the key and B's down only adds an
    // entry. A's up leaves the key down and B's up lifts it.
    if (!isHeldByAnyone(combo)) {
        if (auto refused = keys_.keyDown(combo.keyCode, combo.modifiers)) return refused;
    }
    std::weak_ptr<KeyHoldService*> weak = self_;
    Logger& logger = logger_;
    auto cancel = schedule_(holdTimeout, [weak, &logger, sessionId, buttonId] {
        writeLog(logger, LogTexts::heldKeyReleasedAfterTimeout);
        if (auto self = weak.lock()) (*self)->release(sessionId, buttonId);
    });
    // The entry is added only after a successful key-down, so a refused down leaves nothing in the
    // table.
    held_[sessionId].emplace(buttonId, Held{combo, std::move(cancel)});
    return std::nullopt;
}

void KeyHoldService::release(const Uuid& sessionId, const Uuid& buttonId) {
    auto session = held_.find(sessionId);
    if (session == held_.end()) return;
    auto entry = session->second.find(buttonId);
    if (entry == session->second.end()) return;
    // The entry is moved out and erased first, so the check below no longer counts this hold.
    Held removed = std::move(entry->second);
    session->second.erase(entry);
    if (session->second.empty()) held_.erase(session);
    if (removed.cancelTimeout) removed.cancelTimeout();
    if (!isHeldByAnyone(removed.combo)) keys_.keyUp(removed.combo.keyCode, removed.combo.modifiers);
}

void KeyHoldService::releaseAll(const Uuid& sessionId) {
    auto session = held_.find(sessionId);
    if (session == held_.end()) return;
    // The ids are copied first because release erases entries and may erase the whole session map.
    std::vector<Uuid> buttons;
    for (const auto& [button, held] : session->second) buttons.push_back(button);
    for (const Uuid& button : buttons) release(sessionId, button);
}

void KeyHoldService::releaseEverything() {
    std::vector<Uuid> sessions;
    for (const auto& [session, buttons] : held_) sessions.push_back(session);
    for (const Uuid& session : sessions) releaseAll(session);
}

}  // namespace kovrel
