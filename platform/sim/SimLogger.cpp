/*
 * Stores each log line under a mutex. Every reader takes the same lock and returns a copy, so
 * tests can inspect lines while other threads keep logging.
 */
#include "platform/sim/SimLogger.h"

#include <algorithm>

namespace kovrel {

void SimLogger::log(LogCategory category, LogLevel level, std::string_view text) {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{category, level, std::string(text)});
}

std::vector<SimLogger::Entry> SimLogger::entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<SimLogger::Entry> SimLogger::entries(LogCategory category) const {
    std::lock_guard lock(mutex_);
    std::vector<Entry> result;
    std::copy_if(entries_.begin(), entries_.end(), std::back_inserter(result),
                 [category](const Entry& entry) { return entry.category == category; });
    return result;
}

std::size_t SimLogger::count(std::string_view fragment) const {
    std::lock_guard lock(mutex_);
    // Counts lines that contain the fragment as a substring, so an empty fragment matches every
    // line.
    return static_cast<std::size_t>(std::count_if(
        entries_.begin(), entries_.end(),
        [fragment](const Entry& entry) { return entry.text.find(fragment) != std::string::npos; }));
}

void SimLogger::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace kovrel
