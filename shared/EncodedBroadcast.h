#pragma once

#include <string>

#include "shared/Expected.h"
#include "shared/Message.h"
#include "shared/MessageCodec.h"
#include "shared/Uuid.h"

namespace kovrel {

// A message the agent sends to many phones, encoded once. Each phone's copy differs only in its message
// id, which is stamped into the finished text: the bytes are exactly what encoding the envelope alone
// (that id, no token) gives, so fanning a change out to a hundred phones costs one encode and a hundred
// copies.
class EncodedBroadcast {
public:
    // Fails as MessageCodec::encode fails for the same message.
    static Expected<EncodedBroadcast, EncodeError> make(const Message& message);

    // The wire text of Envelope{id, no token, message}.
    std::string withId(const Uuid& id) const;

    const std::string& type() const { return type_; }

private:
    EncodedBroadcast(std::string text, std::string type) : text_(std::move(text)), type_(std::move(type)) {}

    std::string text_;  // encoded with the nil id
    std::string type_;
};

}  // namespace kovrel
