#pragma once

#include <array>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "shared/JsonRead.h"

namespace kovrel {

// The type text of a message. The catalogue is open: any text is a valid type, kept exactly as given, so a
// message of a type this version does not know can still be routed and answered.
class MessageType {
public:
    explicit MessageType(std::string text) : text_(std::move(text)) {}

    const std::string& text() const { return text_; }
    const std::string& description() const { return text_; }

    static const MessageType& pairRequest() { return named()[0]; }
    static const MessageType& pairOK() { return named()[1]; }
    static const MessageType& actionRun() { return named()[2]; }
    static const MessageType& actionDown() { return named()[3]; }
    static const MessageType& actionUp() { return named()[4]; }
    static const MessageType& ack() { return named()[5]; }
    static const MessageType& error() { return named()[6]; }
    static const MessageType& ping() { return named()[7]; }
    static const MessageType& pong() { return named()[8]; }
    static const MessageType& profileSync() { return named()[9]; }
    static const MessageType& profileUpdate() { return named()[10]; }
    static const MessageType& appsList() { return named()[11]; }
    static const MessageType& statePush() { return named()[12]; }
    static const MessageType& windowsList() { return named()[13]; }
    static const MessageType& windows() { return named()[14]; }
    static const MessageType& windowsFocus() { return named()[15]; }
    static const MessageType& controlGet() { return named()[16]; }
    static const MessageType& controlSet() { return named()[17]; }
    static const MessageType& controlValue() { return named()[18]; }

    // The nineteen named types in declaration order, which is also the order in which a reader matches an
    // incoming type text.
    static const std::array<MessageType, 19>& named() {
        static const std::array<MessageType, 19> all{
            MessageType("pair.request"),  MessageType("pair.ok"),        MessageType("action.run"),
            MessageType("action.down"),   MessageType("action.up"),      MessageType("ack"),
            MessageType("error"),         MessageType("ping"),           MessageType("pong"),
            MessageType("profile.sync"),  MessageType("profile.update"), MessageType("apps.list"),
            MessageType("state.push"),    MessageType("windows.list"),   MessageType("windows"),
            MessageType("windows.focus"), MessageType("control.get"),    MessageType("control.set"),
            MessageType("control.value")};
        return all;
    }

    // The JSON form is a bare string.
    Json toJson() const { return Json(text_); }
    static Expected<MessageType> fromJson(const Json& value) {
        if (!value.is_string()) return DecodeError{"message type: expected a string"};
        return MessageType(value.get_ref<const std::string&>());
    }

    friend bool operator==(const MessageType&, const MessageType&) = default;
    friend std::ostream& operator<<(std::ostream& out, const MessageType& type) { return out << type.text_; }

private:
    std::string text_;
};

}  // namespace kovrel

template <>
struct std::hash<kovrel::MessageType> {
    std::size_t operator()(const kovrel::MessageType& type) const noexcept {
        return std::hash<std::string_view>{}(type.text());
    }
};
