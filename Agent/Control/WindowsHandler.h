#pragma once

#include <functional>

#include "Agent/Control/DeckStateService.h"
#include "Agent/Control/WindowService.h"
#include "Agent/Core/MessageHandler.h"

namespace kovrel {

// Answers "windows.list" (the windows of a button's application) and "windows.focus" (raise one of them).
class WindowsHandler : public MessageHandler {
public:
    // Both must outlive the handler.
    WindowsHandler(ButtonResolving& buttons, WindowServicing& windows) : buttons_(buttons), windows_(windows) {}

    void handle(const Envelope& request, const HandlerContext& context, std::function<void(Message)> completion,
                CancellationFlag cancellation) override;

private:
    void list(const WindowsListRequest& request, const std::function<void(Message)>& completion);
    void focus(const WindowFocusRequest& request, std::function<void(Message)> completion);

    ButtonResolving& buttons_;
    WindowServicing& windows_;
};

}  // namespace kovrel
