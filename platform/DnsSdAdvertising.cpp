#include "platform/DnsSdAdvertising.h"

namespace kovrel {

namespace {
constexpr std::size_t maxLabelBytes = 63;

bool isContinuationByte(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

std::string dnsSdInstanceName(std::string_view computerName, std::string_view fallback) {
    std::string_view name = computerName;
    // Control characters make no sense in a name that a person picks from a list.
    std::string cleaned;
    cleaned.reserve(name.size());
    for (char c : name) {
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) cleaned.push_back(c);
    }
    if (cleaned.empty()) cleaned = std::string(fallback);
    if (cleaned.size() <= maxLabelBytes) return cleaned;
    std::size_t cut = maxLabelBytes;
    while (cut > 0 && isContinuationByte(static_cast<unsigned char>(cleaned[cut]))) --cut;
    return cleaned.substr(0, cut);
}

}  // namespace kovrel
