#pragma once

#include <functional>

#include "Agent/Core/CancellationFlag.h"
#include "Agent/Core/HandlerContext.h"
#include "shared/Envelope.h"
#include "shared/Message.h"

namespace kovrel {

// What answers one kind of phone request. The router calls it only after the token gate has passed.
//
// `handle` never fails: every failure of the service behind it is already an `error` message (a ServiceError
// becomes `error` with the same code and detail). It calls `completion` exactly once with the reply message,
// on the main thread, either before it returns or later. A handler that can pause checks `cancellation` at
// its pauses and stops early once it is set: the connection is gone by then and any reply would be dropped,
// so calling `completion` after that is allowed but not needed.
class MessageHandler {
public:
    virtual ~MessageHandler() = default;

    virtual void handle(const Envelope& request, const HandlerContext& context,
                        std::function<void(Message)> completion, CancellationFlag cancellation) = 0;
};

}  // namespace kovrel
