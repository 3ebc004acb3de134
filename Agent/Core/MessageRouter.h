#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

#include "Agent/Core/CancellationFlag.h"
#include "Agent/Core/HandlerContext.h"
#include "Agent/Core/MessageHandler.h"
#include "Agent/Core/TokenValidating.h"
#include "shared/Envelope.h"
#include "shared/MessageType.h"
#include "shared/Uuid.h"

namespace kovrel {

// The one place where a phone's request is checked for a valid device token and handed to the handler of
// its type. Built once and shared by every session; it keeps no per-request state, so several routes may be
// in progress at once. It logs nothing.
class MessageRouter {
public:
    using HandlerTable = std::unordered_map<MessageType, std::shared_ptr<MessageHandler>>;

    // `tokens` must outlive the router.
    MessageRouter(const TokenValidating& tokens, HandlerTable handlers);

    // Answers `request` through `completion` with the reply envelope: the request's id, no token. Never
    // fails: a missing or unknown token gives `error` UNAUTHORIZED (except for the token-exempt types), a
    // type without a handler gives `error` INVALID_MESSAGE "unsupported type <type>", else the handler's
    // reply. `cancellation` is passed on to the handler.
    void route(const Envelope& request, const HandlerContext& context,
               std::function<void(Envelope)> completion, CancellationFlag cancellation = {});

    // The paired device that holds the envelope's token; nothing when it carries none or no device holds it.
    std::optional<Uuid> deviceIdForEnvelope(const Envelope& envelope) const;

    // Types routed without a token check: only "pair.request", whose sender has no token yet.
    static bool isTokenExempt(const MessageType& type);

private:
    const TokenValidating& tokens_;
    HandlerTable handlers_;
};

}  // namespace kovrel
