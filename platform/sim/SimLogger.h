#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Logger.h"

namespace kovrel {

// Records every log line for tests to inspect. Safe to call from any thread.
class SimLogger : public Logger {
public:
    struct Entry {
        LogCategory category;
        LogLevel level;
        std::string text;

        bool operator==(const Entry&) const = default;
    };

    void log(LogCategory category, LogLevel level, std::string_view text) override;

    std::vector<Entry> entries() const;
    std::vector<Entry> entries(LogCategory category) const;
    // Lines whose text contains `fragment`.
    std::size_t count(std::string_view fragment) const;
    bool contains(std::string_view fragment) const { return count(fragment) > 0; }
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
};

}  // namespace kovrel
