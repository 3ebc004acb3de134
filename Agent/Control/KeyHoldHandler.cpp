/*
 * Routes action.down to a hold and action.up to a release on the key-hold table, keyed by the
 * request's session id and the button id.
 */
#include "Agent/Control/KeyHoldHandler.h"

namespace kovrel {

void KeyHoldHandler::handle(const Envelope& request, const HandlerContext& context,
                            std::function<void(Message)> completion, CancellationFlag /*cancellation*/) {
    const Message& message = request.message;
    const ActionRun* payload = message.payloadIf<ActionRun>();
    // Both message kinds need an ActionRun payload; a message without one falls through to
    // INVALID_MESSAGE.
    if (payload != nullptr && message.kind() == Message::Case::actionDown) {
        const std::optional<DeckButton> button = buttons_.button(payload->buttonId);
        if (!button) {
            completion(ServiceError{ErrorCode::buttonNotFound(), payload->buttonId.text()}.toMessage());
            return;
        }
        const Action::Hold* hold = button->action.get<Action::Hold>();
        if (hold == nullptr) {
            completion(ServiceError{ErrorCode::unsupportedAction(), button->action.kind()}.toMessage());
            return;
        }
        // A null result means the key is held, and that includes a repeated down on a button that
        // is already held.
        auto refused = holds_.hold(context.sessionId, payload->buttonId, hold->combo);
        completion(refused ? refused->toMessage() : Message::ack());
        return;
    }
    if (payload != nullptr && message.kind() == Message::Case::actionUp) {
        // The button is not looked up, so an up still releases the key after the button has been
        // removed from the profile.
        holds_.release(context.sessionId, payload->buttonId);
        completion(Message::ack());
        return;
    }
    completion(ServiceError{ErrorCode::invalidMessage(), "expected action.down or action.up"}.toMessage());
}

}  // namespace kovrel
