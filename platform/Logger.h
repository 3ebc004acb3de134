#pragma once

#include <string_view>

namespace kovrel {

// The three categories of the agent's log, all under the subsystem "app.kovrel.Agent".
enum class LogCategory { store, server, service };

// Failures, notable events, and the routine per-request line. There is no debug or fault level.
enum class LogLevel { error, info, defaultLevel };

// Where log lines go. Texts come from the catalogue (Agent/Core/Loggers.h), already formatted.
// Implementations are safe to call from any thread (the brightness worker logs off the main thread).
// Never pass tokens, device secrets, pairing codes or invitation secrets here.
class Logger {
public:
    virtual ~Logger() = default;
    virtual void log(LogCategory category, LogLevel level, std::string_view text) = 0;
};

}  // namespace kovrel
