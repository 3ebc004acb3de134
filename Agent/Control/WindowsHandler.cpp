/*
 * Answers windows.list and windows.focus. handle checks the message kind and payload type and
 * dispatches to list or focus. Those resolve the request's button through ButtonResolving, call
 * WindowServicing, and turn the result or the ServiceError into the reply Message passed to the
 * completion. Context and cancellation are not used.
 */
#include "Agent/Control/WindowsHandler.h"

#include "shared/ErrorCode.h"

namespace kovrel {

void WindowsHandler::handle(const Envelope& request, const HandlerContext& /*context*/,
                            std::function<void(Message)> completion, CancellationFlag /*cancellation*/) {
    if (request.message.kind() == Message::Case::windowsList) {
        if (const auto* payload = request.message.payloadIf<WindowsListRequest>()) {
            list(*payload, completion);
            return;
        }
    } else if (request.message.kind() == Message::Case::windowsFocus) {
        if (const auto* payload = request.message.payloadIf<WindowFocusRequest>()) {
            focus(*payload, std::move(completion));
            return;
        }
    }
    // A known kind with a payload of the wrong type falls through to here too.
    completion(ServiceError{ErrorCode::invalidMessage(), "expected windows.list or windows.focus"}.toMessage());
}

void WindowsHandler::list(const WindowsListRequest& request, const std::function<void(Message)>& completion) {
    const std::optional<DeckButton> button = buttons_.button(request.buttonId);
    if (!button) {
        completion(ServiceError{ErrorCode::buttonNotFound(), request.buttonId.text()}.toMessage());
        return;
    }
    const std::optional<std::string> bundleId = button->action.bundleId();
    if (!bundleId) {
        // Only actions that name an application can list windows; any other answers
        // unsupportedAction with the action's kind.
        completion(ServiceError{ErrorCode::unsupportedAction(), button->action.kind()}.toMessage());
        return;
    }
    auto windows = windows_.windows(*bundleId);
    if (!windows) {
        completion(windows.error().toMessage());
        return;
    }
    // The reply carries the bundle id along with the window references.
    completion(Message::windows(WindowsList{*bundleId, std::move(windows).value()}));
}

void WindowsHandler::focus(const WindowFocusRequest& request, std::function<void(Message)> completion) {
    std::optional<std::string> bundleId;
    // Without a buttonId, bundleId stays empty, and the window service checks the reference only
    // against its recorded owner and process.
    if (request.buttonId) {
        const std::optional<DeckButton> button = buttons_.button(*request.buttonId);
        if (!button) {
            completion(ServiceError{ErrorCode::buttonNotFound(), request.buttonId->text()}.toMessage());
            return;
        }
        // Only an application's own buttons narrow the check; any other kind leaves it to the process test.
        bundleId = button->action.bundleId();
    }
    // The completion is moved into the callback, which answers an ack on success and otherwise the
    // failure as a message.
    windows_.focus(request.windowRef, bundleId, [completion = std::move(completion)](std::optional<ServiceError> failure) {
        completion(failure ? failure->toMessage() : Message::ack());
    });
}

}  // namespace kovrel
