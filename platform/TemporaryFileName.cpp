/*
 * Builds the temporary names of atomic writes and recognises them again; matches peels the name
 * from its end, two digit runs with their separators, then checks the leading dot.
 */
#include "platform/TemporaryFileName.h"

namespace kovrel::TemporaryFileName {

namespace {

// Removes the decimal digits at the end of `text`; false when there are none.
bool dropTrailingDigits(std::string_view& text) {
    std::size_t end = text.size();
    while (end > 0 && text[end - 1] >= '0' && text[end - 1] <= '9') --end;
    if (end == text.size()) return false;
    text.remove_suffix(text.size() - end);
    return true;
}

}  // namespace

std::string make(std::string_view targetName, std::int64_t processId, std::uint64_t counter) {
    return "." + std::string(targetName) + ".tmp-" + std::to_string(processId) + "-" +
           std::to_string(counter);
}

bool matches(std::string_view name) {
    constexpr std::string_view marker = ".tmp-";
    // For ".a.tmp-12-3": drop "3", then "-", then "12", then ".tmp-", leaving ".a", which passes
    // the final check.
    if (!dropTrailingDigits(name) || !name.ends_with('-')) return false;
    name.remove_suffix(1);
    if (!dropTrailingDigits(name) || !name.ends_with(marker)) return false;
    name.remove_suffix(marker.size());
    // At least two characters, so a dot alone, with an empty target name, is refused.
    return name.size() >= 2 && name.front() == '.';
}

}  // namespace kovrel::TemporaryFileName
