#include "Agent/Core/MessageRouter.h"

#include <string>
#include <utility>

#include "shared/ErrorCode.h"
#include "shared/HotPath.h"
#include "shared/Payloads.h"

namespace kovrel {

MessageRouter::MessageRouter(const TokenValidating& tokens, HandlerTable handlers)
    : tokens_(tokens), handlers_(std::move(handlers)) {}

KOVREL_HOT bool MessageRouter::isTokenExempt(const MessageType& type) {
    return type == MessageType::pairRequest();
}

KOVREL_HOT std::optional<Uuid> MessageRouter::deviceIdForEnvelope(const Envelope& envelope) const {
    if (!envelope.token) return std::nullopt;
    return tokens_.deviceIdForToken(*envelope.token);
}

KOVREL_HOT void MessageRouter::route(const Envelope& request, const HandlerContext& context,
                          std::function<void(Envelope)> completion, CancellationFlag cancellation) {
    const MessageType& type = request.type();

    // The token gate comes before the table lookup, so an unknown type from a stranger learns nothing about
    // which types exist. The device found is not passed on: handlers are not told who sent the request.
    if (!isTokenExempt(type) && !deviceIdForEnvelope(request)) {
        completion(request.reply(Message::error(ErrorPayload{ErrorCode::unauthorized(), std::nullopt})));
        return;
    }

    auto found = handlers_.find(type);
    if (found == handlers_.end()) {
        completion(request.reply(
            Message::error(ErrorPayload{ErrorCode::invalidMessage(), "unsupported type " + type.text()})));
        return;
    }

    // Keep only what the reply needs: the handler may answer long after `request` is gone.
    const Uuid requestId = request.id;
    found->second->handle(
        request, context,
        [requestId, completion = std::move(completion)](Message answer) {
            completion(Envelope{requestId, std::nullopt, std::move(answer)});
        },
        std::move(cancellation));
}

}  // namespace kovrel
