#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "Agent/Core/CancellationFlag.h"
#include "Agent/Core/HandlerContext.h"
#include "Agent/Core/MessageHandler.h"
#include "shared/Envelope.h"
#include "shared/Message.h"

namespace kovrel {

// Keeps every call. Answers at once with `answer` when it is set; otherwise the test answers through the
// recorded completion.
class RecordingHandler : public MessageHandler {
public:
    struct Call {
        Envelope request;
        HandlerContext context;
        std::function<void(Message)> completion;
        CancellationFlag cancellation;
    };

    void handle(const Envelope& request, const HandlerContext& context,
                std::function<void(Message)> completion, CancellationFlag cancellation) override {
        calls.push_back(Call{request, context, completion, cancellation});
        if (answer) completion(*answer);
    }

    std::optional<Message> answer;
    std::vector<Call> calls;
};

}  // namespace kovrel
