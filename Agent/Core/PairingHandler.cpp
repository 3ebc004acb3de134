/*
 * Turns one pair request into exactly one reply: the payload goes to the pairing service, whose
 * result becomes pair.ok or its error, and any other message is answered with an invalid-message
 * error.
 */
#include "Agent/Core/PairingHandler.h"

#include "Agent/Core/ServiceError.h"
#include "shared/ErrorCode.h"

namespace kovrel {

void PairingHandler::handle(const Envelope& request, const HandlerContext& /*context*/,
                            std::function<void(Message)> completion, CancellationFlag /*cancellation*/) {
    // Null unless the message kind is pairRequest, so every other message falls through to the
    // error reply below.
    const PairRequest* pairRequest = request.message.kind() == Message::Case::pairRequest
                                         ? request.message.payloadIf<PairRequest>()
                                         : nullptr;
    if (pairRequest == nullptr) {
        completion(ServiceError{ErrorCode::invalidMessage(), "expected pair.request"}.toMessage());
        return;
    }
    auto result = pairing_.pair(*pairRequest);
    completion(result ? Message::pairOK(std::move(result).value()) : result.error().toMessage());
}

}  // namespace kovrel
