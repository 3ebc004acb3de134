#include "shared/EncodedBroadcast.h"

#include <string_view>

#include "shared/Envelope.h"

namespace kovrel {

namespace {

// The encoder writes the id first, so its 36 characters always follow these 7 bytes.
constexpr std::string_view idPrefix = R"({"id":")";
constexpr std::size_t idLength = 36;

}  // namespace

Expected<EncodedBroadcast, EncodeError> EncodedBroadcast::make(const Message& message) {
    auto text = MessageCodec::encode(Envelope{Uuid(), std::nullopt, message});
    if (!text) return text.error();
    return EncodedBroadcast(std::move(text).value(), message.type().text());
}

std::string EncodedBroadcast::withId(const Uuid& id) const {
    std::string text = text_;
    const std::string idText = id.text();
    text.replace(idPrefix.size(), idLength, idText);
    return text;
}

}  // namespace kovrel
