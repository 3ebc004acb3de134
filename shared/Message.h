#pragma once

#include <cstdint>
#include <variant>

#include "shared/MessageType.h"
#include "shared/Payloads.h"

namespace kovrel {

// The typed content of an envelope: one case per named message type, plus `unknown`, which keeps the type
// text of a message this version does not know. A case carries exactly one payload record or nothing.
class Message {
public:
    // In the declaration order of the named message types; `unknown` last.
    enum class Case : std::uint8_t {
        pairRequest,
        pairOK,
        actionRun,
        actionDown,
        actionUp,
        ack,
        error,
        ping,
        pong,
        profileSync,
        profileUpdate,
        appsList,
        statePush,
        windowsList,
        windows,
        windowsFocus,
        controlGet,
        controlSet,
        controlValue,
        unknown,
    };

    using Payload = std::variant<std::monostate, PairRequest, PairOK, ActionRun, ErrorPayload, ProfilePayload,
                                 AppsList, AgentState, WindowsListRequest, WindowsList, WindowFocusRequest,
                                 ControlGet, ControlSet, ControlValue>;

    static Message pairRequest(PairRequest payload) { return Message(Case::pairRequest, std::move(payload)); }
    static Message pairOK(PairOK payload) { return Message(Case::pairOK, std::move(payload)); }
    static Message actionRun(ActionRun payload) { return Message(Case::actionRun, payload); }
    static Message actionDown(ActionRun payload) { return Message(Case::actionDown, payload); }
    static Message actionUp(ActionRun payload) { return Message(Case::actionUp, payload); }
    static Message ack() { return Message(Case::ack, std::monostate{}); }
    static Message error(ErrorPayload payload) { return Message(Case::error, std::move(payload)); }
    static Message ping() { return Message(Case::ping, std::monostate{}); }
    static Message pong() { return Message(Case::pong, std::monostate{}); }
    static Message profileSync(ProfilePayload payload) {
        return Message(Case::profileSync, std::move(payload));
    }
    static Message profileUpdate(ProfilePayload payload) {
        return Message(Case::profileUpdate, std::move(payload));
    }
    static Message appsList(AppsList payload) { return Message(Case::appsList, std::move(payload)); }
    static Message statePush(AgentState payload) { return Message(Case::statePush, std::move(payload)); }
    static Message windowsList(WindowsListRequest payload) { return Message(Case::windowsList, payload); }
    static Message windows(WindowsList payload) { return Message(Case::windows, std::move(payload)); }
    static Message windowsFocus(WindowFocusRequest payload) { return Message(Case::windowsFocus, payload); }
    static Message controlGet(ControlGet payload) { return Message(Case::controlGet, payload); }
    static Message controlSet(ControlSet payload) { return Message(Case::controlSet, payload); }
    static Message controlValue(ControlValue payload) { return Message(Case::controlValue, payload); }
    // Any text; a text equal to a named type still gives `unknown` (only the decoder maps texts to cases).
    static Message unknown(MessageType type);

    Case kind() const { return case_; }
    // The named type of the case, or the kept type of `unknown`.
    const MessageType& type() const;

    // The payload record, or std::monostate for ack, ping, pong and unknown.
    const Payload& payload() const { return payload_; }
    // The payload as T when the case carries a T, else nullptr.
    template <class T>
    const T* payloadIf() const {
        return std::get_if<T>(&payload_);
    }

    // Same case and equal payload; two unknown messages when their type texts are equal.
    friend bool operator==(const Message&, const Message&) = default;

private:
    Message(Case c, Payload payload) : case_(c), payload_(std::move(payload)) {}

    Case case_;
    Payload payload_;
    MessageType unknownType_{std::string()};  // used by `unknown` only
};

}  // namespace kovrel
