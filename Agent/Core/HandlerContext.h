#pragma once

#include "shared/Uuid.h"

namespace kovrel {

// Passed with every routed request. Handlers see neither the token, the session nor the transport; the
// session id lets one keep per-connection state (held keys) and drop exactly that connection's share of it.
struct HandlerContext {
    Uuid sessionId;

    friend bool operator==(const HandlerContext&, const HandlerContext&) = default;
};

}  // namespace kovrel
