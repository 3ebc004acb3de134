#include "shared/Message.h"

#include <cstddef>
#include <utility>

#include "shared/HotPath.h"

namespace kovrel {

Message Message::unknown(MessageType type) {
    Message message(Case::unknown, std::monostate{});
    message.unknownType_ = std::move(type);
    return message;
}

KOVREL_HOT const MessageType& Message::type() const {
    if (case_ == Case::unknown) return unknownType_;
    // The cases before `unknown` follow the declaration order of the named types.
    return MessageType::named()[static_cast<std::size_t>(case_)];
}

}  // namespace kovrel
