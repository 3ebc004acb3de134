/*
 * Formats a time point as an ICU medium-style date for the named locale and returns it as UTF-8,
 * or an empty string when ICU gives no formatter.
 */
#include "Agent/UI/MediumDate.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace kovrel {

std::string formatMediumDate(std::chrono::system_clock::time_point time, const std::string& localeName) {
    const icu::Locale locale(localeName.c_str());
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, locale));
    if (!format) return {};
    // UDate counts milliseconds since the Unix epoch, which is also system_clock's epoch, so the
    // count passes over unchanged.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    icu::UnicodeString text;
    format->format(static_cast<UDate>(millis), text);
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace kovrel
