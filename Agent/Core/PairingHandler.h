#pragma once

#include <functional>

#include "Agent/Core/MessageHandler.h"
#include "Agent/Core/PairingServicing.h"

namespace kovrel {

// Answers "pair.request" (routed without a token check) with the outcome of PairingServicing::pair.
class PairingHandler : public MessageHandler {
public:
    // `pairing` must outlive the handler.
    explicit PairingHandler(PairingServicing& pairing) : pairing_(pairing) {}

    // Replies at once: `pair.ok` on success, else `error` with the service's code and detail unchanged;
    // any other message gets `error` INVALID_MESSAGE "expected pair.request". The context is not used.
    void handle(const Envelope& request, const HandlerContext& context,
                std::function<void(Message)> completion, CancellationFlag cancellation) override;

private:
    PairingServicing& pairing_;
};

}  // namespace kovrel
