#pragma once

#include "Agent/Control/DeckStateService.h"
#include "Agent/Control/KeyHolding.h"
#include "Agent/Core/MessageHandler.h"

namespace kovrel {

// Answers "action.down" and "action.up" of keyHold buttons: down holds the button's key for the request's
// session, up lets it go. Replies at once.
class KeyHoldHandler : public MessageHandler {
public:
    // Both must outlive the handler.
    KeyHoldHandler(ButtonResolving& buttons, KeyHolding& holds) : buttons_(buttons), holds_(holds) {}

    // action.down: BUTTON_NOT_FOUND with the id when no button has it, UNSUPPORTED_ACTION with the kind when
    // the button is not a keyHold, the hold's own error when the key cannot go down, else ack. action.up:
    // lets go without looking the button up and always answers ack. Anything else: INVALID_MESSAGE
    // "expected action.down or action.up".
    void handle(const Envelope& request, const HandlerContext& context, std::function<void(Message)> completion,
                CancellationFlag cancellation) override;

private:
    ButtonResolving& buttons_;
    KeyHolding& holds_;
};

}  // namespace kovrel
