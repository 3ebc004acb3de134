#pragma once

#include "Agent/Control/DeckStateService.h"
#include "Agent/Control/SystemControlServicing.h"
#include "Agent/Core/MessageHandler.h"

namespace kovrel {

// Answers the phone's slider: "control.get" reads and "control.set" sets the level of a systemControl
// button's control, each with "control.value". The session runs these outside its ordered queue, so several
// may be in progress at once.
class ControlHandler : public MessageHandler {
public:
    // Both must outlive the handler.
    ControlHandler(ButtonResolving& buttons, SystemControlServicing& controls)
        : buttons_(buttons), controls_(controls) {}

    // Checks in order: the message (INVALID_MESSAGE "expected control.get or control.set"), the button
    // (BUTTON_NOT_FOUND with its id), the action (UNSUPPORTED_ACTION with its kind), for a set the level
    // (INVALID_MESSAGE "level" when not finite); then the service's answer or its error unchanged. The
    // level in the reply is kept within 0...1, whatever the device reported.
    void handle(const Envelope& request, const HandlerContext& context, std::function<void(Message)> completion,
                CancellationFlag cancellation) override;

private:
    ButtonResolving& buttons_;
    SystemControlServicing& controls_;
};

}  // namespace kovrel
