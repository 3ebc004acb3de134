#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "Agent/Control/AppSwitchService.h"
#include "Agent/Control/DeckStateService.h"
#include "Agent/Control/KeyInjecting.h"
#include "Agent/Control/SystemControlServicing.h"
#include "Agent/Control/WindowService.h"
#include "Agent/Core/MessageHandler.h"
#include "platform/Scheduler.h"

namespace kovrel {

// Answers "action.run", the press of a deck button: finds the button in the current profile and performs
// its action through the service that owns that kind. Every key it posts comes from the stored profile;
// the phone only names a button.
class ActionHandler : public MessageHandler {
public:
    // Every collaborator must outlive the handler and any key sequence still running. The pauses of a
    // key sequence run on `scheduler`.
    ActionHandler(ButtonResolving& buttons, AppSwitchServicing& appSwitch, WindowServicing& windows,
                  SystemControlServicing& controls, KeyInjecting& keys, Scheduler& scheduler);

    void handle(const Envelope& request, const HandlerContext& context, std::function<void(Message)> completion,
                CancellationFlag cancellation) override;

    // The pause between the combinations of a sequence: negative counts as zero, and a delay too long to
    // express in nanoseconds (or to add to a clock reading) is held at about 146 years.
    static std::chrono::nanoseconds sequencePause(std::int64_t delayMs);

private:
    ButtonResolving& buttons_;
    AppSwitchServicing& appSwitch_;
    WindowServicing& windows_;
    SystemControlServicing& controls_;
    KeyInjecting& keys_;
    Scheduler& scheduler_;
};

}  // namespace kovrel
