/*
 * Answers control.get and control.set for a deck button whose action is a system control. It
 * resolves the button, checks the kind of its action, then asks the control service either for the
 * level or to set it. Both paths answer through one reply closure, which turns a reading into a
 * controlValue message carrying the button id and a level clamped to 0...1, or turns an error into
 * its message.
 */
#include "Agent/Control/ControlHandler.h"

#include <algorithm>
#include <cmath>

namespace kovrel {

void ControlHandler::handle(const Envelope& request, const HandlerContext& /*context*/,
                            std::function<void(Message)> completion, CancellationFlag /*cancellation*/) {
    const Message& message = request.message;
    const ControlGet* get = message.kind() == Message::Case::controlGet ? message.payloadIf<ControlGet>() : nullptr;
    const ControlSet* set = message.kind() == Message::Case::controlSet ? message.payloadIf<ControlSet>() : nullptr;
    if (get == nullptr && set == nullptr) {
        completion(ServiceError{ErrorCode::invalidMessage(), "expected control.get or control.set"}.toMessage());
        return;
    }
    // Exactly one of get and set is non-null here, since a message has a single kind.
    const Uuid buttonId = get != nullptr ? get->buttonId : set->buttonId;
    const std::optional<DeckButton> button = buttons_.button(buttonId);
    if (!button) {
        completion(ServiceError{ErrorCode::buttonNotFound(), buttonId.text()}.toMessage());
        return;
    }
    const Action::Control* control = button->action.get<Action::Control>();
    if (control == nullptr) {
        completion(ServiceError{ErrorCode::unsupportedAction(), button->action.kind()}.toMessage());
        return;
    }

    auto reply = [buttonId, completion = std::move(completion)](
                     Expected<SystemControlServicing::Reading, ServiceError> result) {
        if (!result) {
            completion(result.error().toMessage());
            return;
        }
        // A display can report more than its own maximum and a sound server allows more than full volume;
        // the phone's slider only knows 0...1.
        completion(Message::controlValue(
            ControlValue{buttonId, std::clamp(result->level, 0.0, 1.0), result->isMuted}));
    };
    if (get != nullptr) {
        controls_.level(control->control, std::move(reply));
        return;
    }
    // Non-finite levels (NaN or infinity) are refused before they reach the service, while finite
    // values outside 0...1 are passed on unchanged.
    if (!std::isfinite(set->level)) {
        reply(ServiceError{ErrorCode::invalidMessage(), "level"});
        return;
    }
    controls_.setLevel(control->control, set->level, std::move(reply));
}

}  // namespace kovrel
