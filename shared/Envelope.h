#pragma once

#include <optional>
#include <string>

#include "shared/Message.h"
#include "shared/MessageType.h"
#include "shared/Uuid.h"

namespace kovrel {

// One message between a phone and the agent: the request id, the phone's device token when it sent one,
// and the typed content. Envelopes the agent builds never carry a token.
struct Envelope {
    Uuid id;
    std::optional<std::string> token;
    Message message;

    const MessageType& type() const { return message.type(); }

    // The answer to this envelope: the same id, no token.
    Envelope reply(Message answer) const;

    friend bool operator==(const Envelope&, const Envelope&) = default;
};

}  // namespace kovrel
