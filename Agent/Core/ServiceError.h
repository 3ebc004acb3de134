#pragma once

#include <optional>
#include <string>

#include "shared/ErrorCode.h"
#include "shared/Message.h"
#include "shared/Payloads.h"

namespace kovrel {

// The one failure that services acting for a phone request report: a protocol error code and an
// optional free text for the phone. A handler sends it on unchanged as an `error` reply.
struct ServiceError {
    ErrorCode code;
    std::optional<std::string> detail = std::nullopt;

    // Equal codes (as texts) and equal details; an absent detail differs from an empty one.
    friend bool operator==(const ServiceError&, const ServiceError&) = default;

    ErrorPayload toErrorPayload() const { return ErrorPayload{code, detail}; }
    // The `error` message of this error: same code, same detail (no "detail" key when absent).
    Message toMessage() const { return Message::error(toErrorPayload()); }
};

}  // namespace kovrel
