/*
 * Turns envelopes into JSON text and back. encode streams id, payload, token and type through a
 * JsonWriter. Only when the writer met a non-finite number does it rebuild the payload as a tree
 * to name where that number sits. decode parses into a compact tree and reads id, token and type.
 * It then maps the type text to a Message case by its position among the named types and lets the
 * matching record's fromJson read the payload. requestId reads the id alone.
 */
#include "shared/MessageCodec.h"

#include <cmath>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "shared/HotPath.h"
#include "shared/JsonDocument.h"
#include "shared/JsonRead.h"
#include "shared/JsonWriter.h"

namespace kovrel::MessageCodec {

namespace {

// Where the first non-finite number sits, as a JSON pointer; none when every number is finite. Walks with
// an explicit stack, so the depth of a kept raw value cannot matter.
std::optional<std::string> findNonFinite(const Json& root) {
    // Only floating-point values can be non-finite; integer kinds never count.
    const auto bad = [](const Json& value) {
        return value.is_number_float() && !std::isfinite(value.get<double>());
    };
    // A non-finite root gives the empty pointer.
    if (bad(root)) return std::string();
    if (!root.is_structured()) return std::nullopt;

    struct Frame {
        const Json* node;
        Json::const_iterator at;
    };
    // Each frame holds a container and the child being visited, so the frames read in order spell
    // the path to the current child. Example: a NaN at payload.values[1] gives
    // "/payload/values/1".
    std::vector<Frame> stack{{&root, root.cbegin()}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        // A finished container is dropped and its parent moves past it; without that step the
        // parent would push the same child again.
        if (top.at == top.node->cend()) {
            stack.pop_back();
            if (!stack.empty()) ++stack.back().at;
            continue;
        }
        const Json& child = *top.at;
        if (bad(child)) {
            std::string pointer;
            for (const Frame& frame : stack) {
                pointer += '/';
                pointer += frame.node->is_object() ? frame.at.key()
                                                   : std::to_string(frame.at - frame.node->cbegin());
            }
            return pointer;
        }
        // Empty containers are stepped over rather than pushed.
        if (child.is_structured() && !child.empty()) {
            stack.push_back({&child, child.cbegin()});
        } else {
            ++top.at;
        }
    }
    return std::nullopt;
}

template <class Record>
KOVREL_HOT Expected<Message> readPayload(JsonView root, const MessageType& type, Message (*make)(Record)) {
    auto payload = json::requireObject(root, "payload");
    if (!payload) return DecodeError{type.text() + ": " + payload.error().description};
    auto record = Record::fromJson(*payload);
    if (!record) return DecodeError{type.text() + " payload: " + record.error().description};
    return make(std::move(record).value());
}

KOVREL_HOT Expected<Message> readMessage(JsonView root, std::string typeText) {
    const auto& named = MessageType::named();
    // A linear search of the named types. The index found is cast to Message::Case, which relies
    // on the cases following the named types' declaration order.
    std::size_t index = 0;
    while (index < named.size() && named[index].text() != typeText) ++index;
    // An unrecognized type is not an error: the message is kept as unknown with its text, and its
    // payload is not read.
    if (index == named.size()) return Message::unknown(MessageType(std::move(typeText)));

    const MessageType& type = named[index];
    switch (static_cast<Message::Case>(index)) {
        case Message::Case::pairRequest:
            return readPayload(root, type, &Message::pairRequest);
        case Message::Case::pairOK:
            return readPayload(root, type, &Message::pairOK);
        case Message::Case::actionRun:
            return readPayload(root, type, &Message::actionRun);
        case Message::Case::actionDown:
            return readPayload(root, type, &Message::actionDown);
        case Message::Case::actionUp:
            return readPayload(root, type, &Message::actionUp);
        // These carry nothing: whatever "payload" holds is never looked at.
        case Message::Case::ack:
            return Message::ack();
        case Message::Case::ping:
            return Message::ping();
        case Message::Case::pong:
            return Message::pong();
        case Message::Case::error:
            return readPayload(root, type, &Message::error);
        case Message::Case::profileSync:
            return readPayload(root, type, &Message::profileSync);
        case Message::Case::profileUpdate:
            return readPayload(root, type, &Message::profileUpdate);
        case Message::Case::appsList:
            return readPayload(root, type, &Message::appsList);
        case Message::Case::statePush:
            return readPayload(root, type, &Message::statePush);
        case Message::Case::windowsList:
            return readPayload(root, type, &Message::windowsList);
        case Message::Case::windows:
            return readPayload(root, type, &Message::windows);
        case Message::Case::windowsFocus:
            return readPayload(root, type, &Message::windowsFocus);
        case Message::Case::controlGet:
            return readPayload(root, type, &Message::controlGet);
        case Message::Case::controlSet:
            return readPayload(root, type, &Message::controlSet);
        case Message::Case::controlValue:
            return readPayload(root, type, &Message::controlValue);
        case Message::Case::unknown:
            break;
    }
    return Message::unknown(type);  // not reached: every named index has its case
}

// Tree form of a payload, null for the monostate cases.
Json payloadJson(const Message::Payload& payload) {
    return std::visit(
        [](const auto& record) -> Json {
            if constexpr (std::is_same_v<std::decay_t<decltype(record)>, std::monostate>) {
                return Json();
            } else {
                return record.toJson();
            }
        },
        payload);
}

// The tree-building form: only used to say where a number that is not finite sits.
EncodeError describeNonFinite(const Envelope& envelope) {
    const MessageType& type = envelope.type();
    // Only the payload is rebuilt, since id, token and type hold no numbers. A JSON exception from
    // a record's toJson is reported by its id.
    try {
        Json root = Json::object();
        if (!std::holds_alternative<std::monostate>(envelope.message.payload()))
            root["payload"] = payloadJson(envelope.message.payload());
        if (auto where = findNonFinite(root))
            return EncodeError{type.text() + ": a number that is not finite at " + *where};
    } catch (const Json::exception& error) {
        return EncodeError{type.text() + ": JSON error " + std::to_string(error.id)};
    }
    // Reached when the rebuilt tree shows no non-finite number, so no place can be named.
    return EncodeError{type.text() + ": a number that is not finite"};
}

}  // namespace

KOVREL_HOT Expected<std::string, EncodeError> encode(const Envelope& envelope) {
    std::string text;
    text.reserve(256);
    JsonWriter out(text);
    // Keys go in byte order: id, payload, token, type.
    out.beginObject();
    out.key("id");
    out.uuid(envelope.id);
    // ack, ping, pong and unknown carry nothing; an unknown message that arrived with a payload loses it.
    const Message::Payload& payload = envelope.message.payload();
    if (!std::holds_alternative<std::monostate>(payload)) {
        out.key("payload");
        std::visit(
            [&out](const auto& record) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(record)>, std::monostate>)
                    record.write(out);
            },
            payload);
    }
    if (envelope.token) {
        out.key("token");
        out.string(*envelope.token);
    }
    out.key("type");
    out.string(envelope.type().text());
    out.endObject();
    // Any non-finite number fails the whole encode, and the text built so far is dropped.
    if (out.sawNonFinite()) return describeNonFinite(envelope);
    return text;
}

// Checks run in this order: parse, top-level object, id, token, type, then payload, so the first
// fault in that order is the one reported.
KOVREL_HOT Expected<Envelope> decode(std::string_view bytes) {
    auto parsed = JsonDocument::parseTree(bytes);
    if (!parsed) return parsed.error();
    const JsonView root = parsed->root();
    if (!root.isObject()) return DecodeError{"the top level is not a JSON object"};

    auto id = json::requireUuid(root, "id");
    if (!id) return id.error();
    auto token = json::optionalString(root, "token");
    if (!token) return token.error();
    auto typeText = json::requireString(root, "type");
    if (!typeText) return typeText.error();
    auto message = readMessage(root, std::move(typeText).value());
    if (!message) return message.error();
    return Envelope{*id, std::move(token).value(), std::move(message).value()};
}

// Any failure gives nullopt. Type and payload are never looked at, so an id can be read from text
// that decode rejects for those.
std::optional<Uuid> requestId(std::string_view bytes) {
    auto parsed = JsonDocument::parseTree(bytes);
    if (!parsed || !parsed->root().isObject()) return std::nullopt;
    auto id = json::member(parsed->root(), "id");
    if (!id) return std::nullopt;
    return json::asUuid(*id);
}

}  // namespace kovrel::MessageCodec
