#pragma once

#include "platform/Logger.h"

namespace kovrel {

// The Logger on Qt's logging, with the categories "app.kovrel.Agent.store", "app.kovrel.Agent.server" and
// "app.kovrel.Agent.service", each made once on first use (thread-safe). Errors go out as critical
// messages, info lines as info. Qt has no level between info and warning, so the default-level line
// (one per handled request) is written as info too, and stays visible whenever info is.
//
// Qt's message types alone would leave the default-level line indistinguishable from info lines, so
// every line starts with its level as a marker, "[error] ", "[info] " or "[default] ", followed by the
// text exactly as given.
class QtLogger : public Logger {
public:
    void log(LogCategory category, LogLevel level, std::string_view text) override;
};

}  // namespace kovrel
